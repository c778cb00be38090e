/*
 * Opens a file in a pinned folder under a lock, then saves it in one of two ways and closes it.
 * The constructor settles mode, owner and lock, and leaves opened_ false when the file is missing
 * and may not be created. _save_or_die rewrites the tail in place for a positive offset without a
 * validator, and otherwise swaps in a new file under the same lock. A failed tail rewrite is
 * undone from a copy in memory; if that fails too, incomplete_ holds the copy, and close_or_die
 * refuses to release the lock until it has been written back.
 */
#include "Tavrin/Transaction/File/Base.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Destruct.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Attr.hpp"
#include "Tavrin/FileUtils/Folder.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/Finally.hpp"
#include "Tavrin/LoadFile/AccountFile.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/OrDie.hpp"
#include "Tavrin/SafeFile/Replace.hpp"
#include "Tavrin/SafeFile/Util.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Signal/Defer.hpp"

namespace Tavrin::Transaction::File {

// Read once per transaction, in the constructor, so a change affects only transactions opened
// later.
Settings settings;

namespace {

using SafeFile::detail::log_warn;

}  // namespace

// Only declared in the header, so code that destroys the unique_ptr to it, such as ~Base, has to
// stay in this file.
struct Base::Defer {
  Signal::Defer defer;
};

Base::Base(const Options& opts) : opts_(opts) {
  path_ = opts.path;
  if (path_.empty()) throw_raw<Exceptions::Generic>("A file transaction needs a path.");
  permissions_ = opts.permissions.value_or(0600);
  const double lock_wait = opts.lock_waittime.value_or(settings.DEFAULT_TRANSACTION_LOCK_WAIT_TIME);
  // The minimum also binds the default: with DEFAULT_TRANSACTION_LOCK_WAIT_TIME set to 10 and no
  // lock_waittime given, the constructor raises.
  if (lock_wait < MIN_TRANSACTION_LOCK_WAIT_TIME)
    throw_raw<Exceptions::Generic>("The lock wait of a file transaction must be at least " +
                                   std::to_string(static_cast<int>(MIN_TRANSACTION_LOCK_WAIT_TIME)) +
                                   " seconds.");
  const int flags = opts.sysopen_flags.value_or(O_CREAT);
  const bool may_create = (flags & O_CREAT) != 0;
  ownership_ = opts.ownership;
  original_permissions_ = permissions_;

  // The file's folder, walked without following a link of anyone but this process's user and
  // root: the account's link at the file or on the way is refused, and everything after this
  // acts on that folder, whatever is renamed or swapped in its path meanwhile.
  std::optional<FileUtils::Folder::Place> place = FileUtils::Folder::open_parent(path_, true);
  int open_err = place ? 0 : errno;
  std::string file = path_;
  if (place) {
    dir_ = std::move(place->dir);
    name_ = std::move(place->name);
    file = std::move(place->path);
  }

  // Examined before the open, because an open that creates the file would make its brand-new mode
  // look like an original one. A missing file leaves the restore flag unset, so the wanted
  // permissions apply.
  if (place && may_create && opts.restore_original_permissions) {
    ErrnoGuard keep;
    struct stat st {};
    if (::fstatat(dir_.fd(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      // The mode and owner of a link are its own, not those of the file it leads to, so they are
      // not recorded.
      if (!S_ISLNK(st.st_mode)) {
        original_permissions_ = st.st_mode & 07777;
        original_ownership_ = std::make_pair(st.st_uid, st.st_gid);
        restore_original_permissions_ = true;
      }
    } else if (errno != ENOENT) {
      log_warn("Failed to examine “" + path_ + "”: " + errno_text(errno));
    }
  }

  if (place) {
    ErrnoGuard keep;
    Local wait(SafeFile::settings.LOCK_WAIT_TIME, lock_wait);
    // Without blocking: a FIFO in the file's place is refused below instead of hanging the read.
    const int open_flags = O_RDWR | O_NONBLOCK | flags;
    {
      // No warning is needed here: EACCES gets a second try below, a missing file may be an
      // expected outcome, and other failures are raised.
      Local quiet(SafeFile::settings._SKIP_WARN_ON_OPEN_FAIL, true);
      lock_ = SafeFile::safesysopen_at(fh_, dir_.fd(), file, open_flags, permissions_);
    }
    if (!lock_) {
      open_err = errno;
      if (open_err == EACCES) {
        // Not writable for us: give it the wanted permissions first, then open it locked.
        int ro = LoadFile::AccountFile::open_regular_at(dir_.fd(), name_, O_RDONLY | O_NOFOLLOW);
        // Changing the mode takes ownership of the file, not write access, so a read-only
        // descriptor is enough to turn a 0400 file of this user into a 0600 one.
        if (ro >= 0) {
          Handle h(ro, path_);
          _set_permissions(ro, permissions_, ownership_);
          h.close();
          lock_ = SafeFile::safesysopen_at(fh_, dir_.fd(), file, open_flags, permissions_);
          if (!lock_) open_err = errno;
        }
      }
    }
  }
  // A normal outcome rather than an error: opened_ stays false, and Raw::open turns that into a
  // null pointer.
  if (!lock_ && open_err == ENOENT && !may_create) return;
  if (!lock_.lock() || !fh_.is_open()) {
    // These attributes can block writing even when mode and owner allow it, so the error carries
    // them.
    auto attrs = FileUtils::Attr::get_file_or_fh_attributes(path_);
    const bool immutable = attrs.IMMUTABLE, append_only = attrs.APPEND_ONLY;
    Value error = open_err ? Value(open_err) : Value("The file could not be locked.");
    throw_exception<Exceptions::IO::FileOpenError>(Map{{"path", Value(path_)},
                                                       {"error", error},
                                                       {"mode", Value("+<")},
                                                       {"IMMUTABLE", Value(immutable ? 1 : 0)},
                                                       {"APPEND_ONLY", Value(append_only ? 1 : 0)}});
  }
  // The lock is released by hand because ~Base does not run for an object whose constructor
  // throws.
  if (const int err = LoadFile::AccountFile::check_regular(fh_.fd())) {
    SafeFile::safeclose_at(fh_, dir_.fd(), lock_);
    lock_ = SafeFile::LockResult();
    throw_exception<Exceptions::IO::FileOpenError>(
        Map{{"path", Value(path_)},
            {"error", Value(LoadFile::AccountFile::error_text(err))},
            {"mode", Value("+<")}});
  }
  if (!may_create && opts.restore_original_permissions) {
    struct stat st {};
    if (::fstat(fh_.fd(), &st) == 0) {
      original_permissions_ = st.st_mode & 07777;
      original_ownership_ = std::make_pair(st.st_uid, st.st_gid);
      restore_original_permissions_ = true;
    }
  }
  // With restoring on, the file keeps its own mode while open: a 0644 file opened with permissions
  // 0600 stays 0644.
  _set_permissions(fh_.fd(), restore_original_permissions_ ? original_permissions_ : permissions_,
                   ownership_);
  // Remembered for the destructor, which compares them with the process and effective user it runs
  // under.
  original_pid_ = seams.getpid();
  original_euid_ = seams.geteuid();
  opened_ = true;
}

// Closes without saving, so unsaved changes are dropped. A forked child holds a copy of this
// object, and the process check keeps it from releasing the lock its parent still relies on.
// Errors become warnings, since an exception leaving a destructor would end the program.
Base::~Base() {
  if (!fh_.is_open() || Destruct::in_dangerous_global_destruction() || original_pid_ != seams.getpid())
    return;
  if (seams.geteuid() != original_euid_) {
    log_warn("The transaction on “" + path_ + "” ends with effective user " +
             std::to_string(seams.geteuid()) + ", not " + std::to_string(original_euid_) +
             " as when it began.");
  }
  try {
    close_or_die();
  } catch (const std::exception& e) {
    log_warn(get_string(e));
  }
}

// Works on the descriptor, so a rename of the path cannot redirect the change. With an owner
// given, the mode is always set and current is ignored; without one, the mode is set only if it
// differs from current, which is read from the file when the caller does not supply it.
void Base::_set_permissions(int fd, mode_t perms, const std::optional<std::pair<uid_t, gid_t>>& ownership,
                            std::optional<mode_t> current) {
  ErrnoGuard keep;
  if (ownership) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      throw_exception<Exceptions::IO::StatError>(Map{{"path", Value(path_)}, {"error", Value(err)}});
    }
    if ((st.st_uid != ownership->first || st.st_gid != ownership->second) &&
        ::fchown(fd, ownership->first, ownership->second) != 0) {
      int err = errno;
      throw_exception<Exceptions::IO::ChownError>(Map{{"path", Value(path_)}, {"error", Value(err)}});
    }
    // A change of owner may clear the set-id bits: the mode is set afterwards.
    if (::fchmod(fd, perms) != 0) {
      int err = errno;
      throw_exception<Exceptions::IO::ChmodError>(Map{{"path", Value(path_)}, {"error", Value(err)}});
    }
    return;
  }
  if (!current) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      throw_exception<Exceptions::IO::StatError>(Map{{"path", Value(path_)}, {"error", Value(err)}});
    }
    current = st.st_mode & 07777;
  }
  if (*current == perms) return;
  Autodie::chmod(perms, Handle::borrow(fd, path_));
}

// Taking defer_ out first makes a second call do nothing. The list of arrived signals is read
// before the handlers go back, and each name is sent once: TERM, HUP, TERM gives one TERM and one
// HUP.
void Base::_reset_deferred_signals() {
  if (!defer_) return;
  std::unique_ptr<Defer> d = std::move(defer_);
  std::vector<std::string> arrived = d->defer.get_deferred();
  d->defer.restore_original_signal_handlers();
  // Every signal that arrived is delivered now that the original handlers are back.
  std::vector<std::string> sent;
  for (const auto& name : arrived) {
    if (std::find(sent.begin(), sent.end(), name) != sent.end()) continue;
    sent.push_back(name);
    if (auto sig = Signal::signal_number(name)) ::kill(seams.getpid(), *sig);
  }
}

// Returns the writer's or validator's verdict; system failures raise. The writer must start at the
// offset it is handed and leave the file position at the end of its data, because the in-place
// branch cuts the file there. Bytes before the offset are not written, so they must already match
// the file.
bool Base::_save_or_die(const SaveOptions& opts, std::size_t offset, const WriteCr& write_cr) {
  const bool in_place = offset > 0 && !opts.validate_cr;
  bool result = false;
  if (in_place) {
    ErrnoGuard keep;
    // Has to come before the old tail is read, or the remains of an earlier failed save would be
    // kept as the old contents.
    _mend_or_die();
    if (Autodie::seek(fh_, 0, SEEK_CUR) != static_cast<off_t>(offset))
      Autodie::seek(fh_, static_cast<off_t>(offset), SEEK_SET);
    Finally reset;
    // A signal that ended the process between the write and the truncation would leave a mixed
    // file. The reset is registered for the end of this scope, so it also covers the raising
    // paths.
    if (!opts.signals_already_deferred) {
      defer_ = std::make_unique<Defer>();
      defer_->defer.defer(
          {.signals = Signal::Defer::NORMALLY_DEFERRED_SIGNALS(), .context = "saving " + path_});
      reset.add([this] { _reset_deferred_signals(); });
    }
    // A rewrite that stops half-way (full file system, size limit) would leave the old head with
    // part of the new tail: the old tail is kept to be put back.
    OldTail old = _read_old_tail(static_cast<off_t>(offset));
    // For a 1000-byte file, offset 100 and a new text of 600 bytes, the writer puts 500 bytes at
    // 100, the position ends at 600 and the file is cut to 600. On failure it goes back to 1000
    // bytes and the 900 saved ones are rewritten at 100.
    try {
      FileUtils::Write::SizeLimitFailsWrites size_limit;
      result = write_cr(fh_.fd(), offset);
      if (result) Autodie::truncate(fh_, Autodie::seek(fh_, 0, SEEK_CUR));
    } catch (...) {
      _fail_in_place(std::move(old), std::current_exception());
    }
    // A writer that returns false is no exception: once the old contents are back, the caller just
    // gets false.
    if (!result && !_put_back(old)) {
      int err = errno;
      incomplete_ = std::move(old);
      _raise_incomplete("the writer failed", err);
    }
  } else {
    // An incomplete file is not mended first here, since a successful replacement makes the old
    // tail irrelevant; after a failed one incomplete_ stays set for the next attempt.
    if (!fh_.is_open())
      throw_raw<Exceptions::Generic>("The transaction on “" + path_ + "” has no open file to save.");
    if (!lock_.lock()) throw_raw<Exceptions::Generic>("The transaction on “" + path_ + "” holds no lock.");
    fh_ = SafeFile::Replace::locked_atomic_replace_contents_at(
        dir_.fd(), fh_, lock_.lock(), [&](Handle& fresh, const std::string& temp, mode_t new_perms) {
          // A new file belongs to the process that creates it, so without a requested owner the
          // recorded original one is passed on.
          std::optional<std::pair<uid_t, gid_t>> owner = ownership_ ? ownership_ : original_ownership_;
          _set_permissions(fresh.fd(), permissions_, owner, new_perms);
          result = write_cr(fresh.fd(), 0);
          // Done after the writing, which would itself update the time. An exact mtime wins over
          // the minimum, and the minimum only ever moves the time forward.
          if (opts.mtime || opts.minimum_mtime) {
            struct stat st {};
            ::fstat(fresh.fd(), &st);
            std::optional<time_t> set;
            if (opts.mtime)
              set = opts.mtime;
            else if (st.st_mtime < *opts.minimum_mtime)
              set = opts.minimum_mtime;
            if (set) {
              timespec times[2] = {{*set, 0}, {*set, 0}};
              if (::futimens(fresh.fd(), times) != 0)
                throw_raw<Exceptions::Generic>("The system failed to set the time of “" + temp + "” to " +
                                               std::to_string(*set) + ": " + errno_text(errno));
            }
          }
          // Runs last, so the validator sees the file with its final bytes and time, and only if
          // the writer succeeded.
          if (opts.validate_cr && result) result = opts.validate_cr(temp);
          return result;
        });
  }
  // A whole new file replaced an incomplete one.
  if (!in_place && result) incomplete_.reset();
  // A replacement was given permissions_ while it was written; the original mode returns here, on
  // the handle that is now current.
  if (restore_original_permissions_) _set_permissions(fh_.fd(), original_permissions_, std::nullopt);
  return result;
}

Base::OldTail Base::_read_old_tail(off_t offset) {
  OldTail old;
  old.offset = offset;
  struct stat st {};
  if (::fstat(fh_.fd(), &st) != 0) {
    int err = errno;
    throw_exception<Exceptions::IO::StatError>(Map{{"path", Value(path_)}, {"error", Value(err)}});
  }
  old.length = st.st_size;
  // An offset at or past the end overwrites nothing, so the length alone is enough to undo the
  // save.
  if (offset >= old.length) return old;
  old.bytes.resize(static_cast<std::size_t>(old.length - offset));
  std::size_t got = 0;
  // pread leaves the file position alone, which the caller has already set for the writer. A read
  // may return less than asked, hence the loop.
  while (got < old.bytes.size()) {
    ssize_t n =
        ::pread(fh_.fd(), old.bytes.data() + got, old.bytes.size() - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      throw_exception<Exceptions::IO::FileReadError>(Map{{"path", Value(path_)}, {"error", Value(err)}});
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  old.bytes.resize(got);
  return old;
}

bool Base::_put_back(const OldTail& old) {
  FileUtils::Write::SizeLimitFailsWrites size_limit;
  // Shrinking first frees what the new tail took, and never needs space.
  if (::ftruncate(fh_.fd(), old.length) != 0) return false;
  std::size_t done = 0;
  while (done < old.bytes.size()) {
    ssize_t n = ::pwrite(fh_.fd(), old.bytes.data() + done, old.bytes.size() - done,
                         old.offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, yet callers report errno after false; EIO also ends what
      // could be an endless loop.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Base::_fail_in_place(OldTail old, const std::exception_ptr& failure) {
  if (_put_back(old)) std::rethrow_exception(failure);
  // Saved at once, because the following steps may change errno.
  int err = errno;
  incomplete_ = std::move(old);
  _raise_incomplete(get_string(failure), err);
}

// Does nothing for a whole file. When the repair fails, incomplete_ is kept, so the next save or
// close can try again.
void Base::_mend_or_die() {
  if (!incomplete_) return;
  if (!_put_back(*incomplete_)) _raise_incomplete("an earlier save failed", errno);
  incomplete_.reset();
}

void Base::_raise_incomplete(const std::string& why, int put_back_errno) {
  throw_exception<Exception>(
      "The system failed to save “[_1]” ([_2]) and could not put its old contents back because of an "
      "error: [_3]. The file is incomplete; its lock is kept until it is whole.",
      {Value(path_), Value(why), Value(errno_text(put_back_errno))},
      Map{{"path", Value(path_)}, {"error", Value(put_back_errno)}});
}

// The members are cleared only after a successful release, so a raise leaves path and handle in
// place. A second call finds no open file and returns true.
bool Base::close_or_die() {
  if (fh_.is_open()) {
    // An incomplete file keeps its lock (and this transaction its handle) until it is whole.
    _mend_or_die();
    if (!SafeFile::safeclose_at(fh_, dir_.fd(), lock_)) {
      int err = errno;
      throw_exception<Exception>(
          "The system failed to close the file “[_1]” and release its lock because of an error: [_2]",
          {Value(path_), Value(errno_text(err))});
    }
  }
  path_.clear();
  fh_ = Handle();
  lock_ = SafeFile::LockResult();
  dir_ = Handle();
  return true;
}

// A save error is held back so that the close is still tried and the lock does not outlive a
// failed save. do_between runs in either case, before the lock is released.
bool Base::save_and_close_or_die(const SaveOptions& opts) {
  std::exception_ptr save_error;
  try {
    save_or_die(opts);
  } catch (...) {
    save_error = std::current_exception();
  }
  if (opts.do_between) opts.do_between(save_error ? get_string(save_error) : std::string());
  std::exception_ptr close_error;
  try {
    close_or_die();
  } catch (...) {
    close_error = std::current_exception();
  }
  // Neither error may hide the other, so both texts go into one exception, the save's first.
  if (close_error && save_error) {
    List both{Value(get_string(save_error)), Value(get_string(close_error))};
    throw_exception<Exceptions::Collection>(Map{{"exceptions", Value(both)}});
  }
  if (close_error) std::rethrow_exception(close_error);
  if (save_error) std::rethrow_exception(save_error);
  return true;
}

namespace {
// Gives the non-raising forms their result: an exception from the action becomes the error. The
// one-element list merely marks success for the wrapper and is dropped.
Expected<void> guarded(const std::function<void()>& action) {
  auto r = OrDie::convert_die_to_multi_return([&] {
    action();
    return List{Value(1)};
  });
  if (!r) return Unexpected(r.error());
  return {};
}
}  // namespace

Expected<void> Base::save(const SaveOptions& opts) {
  return guarded([&] { save_or_die(opts); });
}
Expected<void> Base::close() {
  return guarded([&] { close_or_die(); });
}
Expected<void> Base::save_and_close(const SaveOptions& opts) {
  return guarded([&] { save_and_close_or_die(opts); });
}

// Asks the open handle, not the path, so after a replacement it reports the new file; nothing once
// the transaction is closed.
std::optional<time_t> Base::get_mtime() const {
  struct stat st {};
  if (!fh_.is_open() || ::fstat(fh_.fd(), &st) != 0) return std::nullopt;
  return st.st_mtime;
}

int Base::path_is_newer() const {
  struct stat st {};
  if (path_.empty() || ::stat(path_.c_str(), &st) != 0) return 0;
  return original_mtime_ && st.st_mtime != *original_mtime_ ? 1 : 0;
}

}  // namespace Tavrin::Transaction::File
