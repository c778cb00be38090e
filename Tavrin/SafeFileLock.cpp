/*
 * Holds the state of one lock file: it writes and parses the holder's details and remembers the
 * device, inode and modification time of the file. A lock is either complete from create, or
 * starts empty in new_before_lock and gets its handle, identity and remover after the locking.
 * Locks with a handle are also entered in a map shared by the whole process, which
 * is_held_by_this_process reads and the destructor clears. Each entry carries a process id, so
 * that entries copied by a fork do not count for the child.
 */
#include "Tavrin/SafeFileLock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/SafeFile.hpp"
#include "Tavrin/SafeFile/Util.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin {

namespace Exceptions::IO {
TAVRIN_EXCEPTION_TYPE(LockWriteError, Base, "IO::LockWriteError")
}

namespace {

// The constructor of the static object registers the message text while the program loads, before
// main can raise the error.
struct Registration {
  Registration() {
    Exception::register_type<Exceptions::IO::LockWriteError>([](const Exception& e) {
      return std::pair<std::string, List>(
          "The system failed to write the lock file “[_1]” because of an error: [_2]",
          {e.get("path"), Value(errno_text(e.error_number()))});
    });
  }
} registration;

// Lock files held by live lock objects, with the process that made each object: a forked child
// does not hold its parent's locks.
std::map<std::pair<dev_t, ino_t>, pid_t>& held_locks() {
  // Built on first use, so it does not depend on the order in which static objects are
  // initialised.
  static std::map<std::pair<dev_t, ino_t>, pid_t> held;
  return held;
}

}  // namespace

namespace SafeFile {

_temp::_temp(std::string path)
    : path_(std::move(path)), skip_warn_(settings._SKIP_DOTLOCK_WHEN_NO_PERMS), pid_(seams.getpid()) {}

_temp::~_temp() {
  ErrnoGuard keep;
  // The unlink runs whatever the later tests say; they only decide whether a failure is reported.
  // A name that is already gone is a normal ending.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT && !skip_warn_ && pid_ == seams.getpid()) {
    detail::log_warn("Failed to remove the temporary lock file “" + path_ + "”: " + errno_text(errno));
  }
}

}  // namespace SafeFile

SafeFileLockPtr SafeFileLock::create(std::string lock_path, Handle handle,
                                     std::optional<std::string> protected_path) {
  SafeFileLockPtr lock(new SafeFileLock());
  lock->lock_path_ = std::move(lock_path);
  lock->protected_path_ = std::move(protected_path);
  if (handle.is_open()) {
    // Written before the identity is recorded, because writing changes the modification time. If
    // it raises, the inode is still 0 and the destructor leaves the map alone.
    write_lock_contents(handle, lock->lock_path_);
    lock->handle_ = std::move(handle);
    lock->has_handle_ = true;
  }
  lock->record_identity();
  return lock;
}

SafeFileLockPtr SafeFileLock::new_before_lock(std::string lock_path, std::string protected_path) {
  SafeFileLockPtr lock(new SafeFileLock());
  lock->lock_path_ = std::move(lock_path);
  lock->protected_path_ = std::move(protected_path);
  return lock;
}

SafeFileLock::~SafeFileLock() {
  // Inode 0 stands for no recorded identity. The pid test leaves an entry inherited from the
  // parent process in place.
  if (ino_ != 0) {
    auto& held = held_locks();
    auto it = held.find({dev_, ino_});
    if (it != held.end() && it->second == seams.getpid()) held.erase(it);
  }
}

void SafeFileLock::record_identity() {
  ErrnoGuard keep;
  auto st = stat_ar();
  // A failed status call leaves the identity as it was, all zero for a new lock.
  if (!st) return;
  dev_ = st->st_dev;
  ino_ = st->st_ino;
  mtime_ = st->st_mtim;
  // A lock adopted from a path alone has no handle and is not entered as held by this process.
  if (has_handle_) held_locks()[{dev_, ino_}] = seams.getpid();
}

SafeFileLock& SafeFileLock::set_filehandle_and_unlinker_after_lock(Handle handle,
                                                                   std::unique_ptr<SafeFile::_temp> remover) {
  // The handle is stored first so that record_identity reads the status from it and not from
  // whatever lies at the lock path.
  handle_ = std::move(handle);
  has_handle_ = true;
  record_identity();
  remover_ = std::move(remover);
  return *this;
}

// Leaves the recorded identity as it was, unlike set_filehandle_and_unlinker_after_lock.
SafeFileLock& SafeFileLock::set_filehandle(Handle handle) {
  handle_ = std::move(handle);
  has_handle_ = true;
  return *this;
}

const std::string& SafeFileLock::get_path_to_file_being_locked() const {
  if (!protected_path_)
    throw_raw<Exceptions::Generic>("The lock “" + lock_path_ + "” does not name the file that it protects.");
  return *protected_path_;
}

std::optional<struct stat> SafeFileLock::stat_ar() const {
  struct stat st {};
  if (handle_.is_open()) {
    if (::fstat(handle_.fd(), &st) == 0) return st;
    // There is no fallback to the path here, since it may name another file than the open handle.
    return std::nullopt;
  }
  if (::stat(lock_path_.c_str(), &st) == 0) return st;
  return std::nullopt;
}

std::optional<struct stat> SafeFileLock::lstat_ar() const {
  if (handle_.is_open()) return stat_ar();
  struct stat st {};
  if (::lstat(lock_path_.c_str(), &st) == 0) return st;
  return std::nullopt;
}

std::optional<bool> SafeFileLock::close() {
  // The flag stays true after closing, while stat_ar asks whether the handle is open and so turns
  // to the path from then on.
  if (has_handle_) return handle_.close();
  remover_.reset();
  return std::nullopt;
}

int SafeFileLock::write_lock_contents(Handle& fh, const std::string& path) {
  ErrnoGuard keep;
  std::string text = std::to_string(seams.getpid()) + "\n" + SafeFile::detail::program_name() + "\n";
  ssize_t n;
  do {
    n = ::write(fh.fd(), text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0) return 1;
  // A write of zero bytes sets no errno, so EIO stands in. The code is saved before closing and
  // unlinking can change errno.
  int err = n == 0 ? EIO : errno;
  fh.close();
  ::unlink(path.c_str());
  throw_exception<Exceptions::IO::LockWriteError>(Map{{"path", Value(path)}, {"error", Value(err)}});
}

// "1234\ntavrin\n" gives the pid "1234", the name "tavrin" and the placeholder as the rest,
// because nothing follows the second line feed.
SafeFileLock::Contents SafeFileLock::parse_lock_contents(std::string_view bytes) {
  Contents c;
  std::string_view first, second, third;
  auto nl = bytes.find('\n');
  if (nl == std::string_view::npos) {
    first = bytes;
  } else {
    first = bytes.substr(0, nl);
    std::string_view rest = bytes.substr(nl + 1);
    auto nl2 = rest.find('\n');
    if (nl2 == std::string_view::npos) {
      second = rest;
    } else {
      second = rest.substr(0, nl2);
      third = rest.substr(nl2 + 1);
    }
  }
  // Text around the digits is skipped: "pid 77x" gives "77".
  auto d = first.find_first_of("0123456789");
  if (d != std::string_view::npos) {
    auto e = first.find_first_not_of("0123456789", d);
    c.pid = std::string(first.substr(d, e == std::string_view::npos ? std::string_view::npos : e - d));
  }
  c.name = second.empty() ? PLACEHOLDER : std::string(second);
  c.rest = third.empty() ? PLACEHOLDER : std::string(third);
  return c;
}

std::optional<SafeFileLock::Contents> SafeFileLock::fetch_lock_contents_if_exists(const std::string& path) {
  if (path.empty()) throw_raw<Exceptions::Generic>("No lock file path was given.");
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // The holder may release the lock at any moment, so a missing file is an ordinary answer and
    // not an error.
    if (errno == ENOENT) return std::nullopt;
    throw_raw<Exceptions::Generic>(
        "The system failed to open the lock file “" + path + "”: " + errno_text(errno),
        Map{{"error", Value(errno)}});
  }
  Handle fh(fd, path);
  std::string buf(MAX_LOCKFILE_SIZE, '\0');
  std::size_t got = 0;
  // One read may return less than was asked for, so reading goes on to the end of the file or the
  // size limit; bytes beyond the limit are ignored.
  while (got < buf.size()) {
    ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw_raw<Exceptions::Generic>(
          "The system failed to read the lock file “" + path + "”: " + errno_text(errno),
          Map{{"error", Value(errno)}});
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the unused NUL bytes, which would otherwise end up in the parsed fields.
  buf.resize(got);
  Contents c = parse_lock_contents(buf);
  // The handle goes along so that the caller can examine the very file that was read, even if the
  // path names another by then.
  c.fh = std::move(fh);
  return c;
}

bool SafeFileLock::is_held_by_this_process(dev_t dev, ino_t ino) {
  auto& held = held_locks();
  auto it = held.find({dev, ino});
  // The pid test makes a forked child answer false for locks that its parent entered before the
  // fork.
  return it != held.end() && it->second == seams.getpid();
}

}  // namespace Tavrin
