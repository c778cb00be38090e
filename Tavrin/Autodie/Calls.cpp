// Tavrin::Autodie: status, position, descriptor and file-name wrappers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"

namespace Tavrin::Autodie {
namespace {

// The path as the kernel takes it; false when it holds a NUL (the kernel would see a
// different, shorter path).
bool c_path(std::string_view path, std::string& out) {
  if (detail::has_nul(path)) return false;
  out.assign(path);
  return true;
}

[[noreturn]] void raise_stat_error(int err, const Value& path) {
  Map fields{{"error", Value(err)}};
  if (!path.is_undef()) fields.set("path", path);
  throw_exception<Exceptions::IO::StatError>(std::move(fields));
}

bool exists_with(std::string_view path, bool follow) {
  ErrnoGuard keep;
  std::string p;
  if (!c_path(path, p)) return false;
  struct stat st {};
  if ((follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) == 0) return true;
  int err = errno;
  if (err == ENOENT) return false;
  raise_stat_error(err, Value(path));
}

struct stat stat_with(std::string_view path, bool follow) {
  ErrnoGuard keep;
  std::string p;
  if (!c_path(path, p)) raise_stat_error(ENOENT, Value(path));
  struct stat st {};
  if ((follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) raise_stat_error(errno, Value(path));
  return st;
}

template <class Type>
[[noreturn]] void raise_two_paths(int err, std::string_view from, std::string_view to) {
  throw_exception<Type>(Map{{"error", Value(err)}, {"source", Value(from)}, {"destination", Value(to)}});
}

}  // namespace

bool exists(std::string_view path) {
  detail::use("Tavrin::Autodie::CORE::exists");
  if (settings.STARTING_UP) {
    ErrnoGuard keep;
    throw_exception<Exceptions::IO::StatError>(
        Map{{"error", Value(0)},
            {"path", Value(path)},
            {"reason", Value("A file test must not run while the program starts.")}});
  }
  return exists_with(path, true);
}

bool exists_nofollow(std::string_view path) {
  detail::use("Tavrin::Autodie::CORE::exists_nofollow");
  return exists_with(path, false);
}

struct stat stat(std::string_view path) {
  detail::use("Tavrin::Autodie::CORE::stat");
  return stat_with(path, true);
}

struct stat lstat(std::string_view path) {
  detail::use("Tavrin::Autodie::CORE::lstat");
  return stat_with(path, false);
}

struct stat stat(const Handle& fh) {
  detail::use("Tavrin::Autodie::CORE::stat");
  ErrnoGuard keep;
  struct stat st {};
  if (::fstat(fh.fd(), &st) != 0) raise_stat_error(errno, Value());
  return st;
}

off_t seek(Handle& fh, off_t position, int whence) {
  detail::use("Tavrin::Autodie::CORE::seek");
  ErrnoGuard keep;
  auto fail = [&](int err) -> off_t {
    throw_exception<Exceptions::IO::FileSeekError>(
        Map{{"path", Value(fh.path())},
            {"error", Value(err)},
            {"whence", Value(whence)},
            {"position", Value(static_cast<long long>(position))}});
  };
  if (fh.is_memory()) {
    long long base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<long long>(fh.memory_position())
                     : whence == SEEK_END ? static_cast<long long>(fh.memory_data()->size())
                                          : -1;
    if (base < 0 || base + position < 0) return fail(EINVAL);
    fh.memory_position() = static_cast<std::size_t>(base + position);
    return static_cast<off_t>(fh.memory_position());
  }
  off_t r = ::lseek(fh.fd(), position, whence);
  if (r < 0) return fail(errno);
  return r;
}

int close(Handle& fh, std::string_view name) {
  detail::use("Tavrin::Autodie::CORE::close");
  ErrnoGuard keep;
  std::string report = name.empty() ? fh.path() : std::string(name);
  if (!fh.is_open() && fh.pid() == 0)
    throw_exception<Exceptions::IO::CloseError>(Map{{"error", Value(EBADF)}, {"path", Value(report)}});
  if (!fh.close())
    throw_exception<Exceptions::IO::CloseError>(Map{{"error", Value(errno)}, {"path", Value(report)}});
  return 1;
}

int rename(std::string_view old_path, std::string_view new_path) {
  detail::use("Tavrin::Autodie::CORE::rename");
  ErrnoGuard keep;
  std::string a, b;
  if (!c_path(old_path, a) || !c_path(new_path, b))
    raise_two_paths<Exceptions::IO::RenameError>(ENOENT, old_path, new_path);
  if (::rename(a.c_str(), b.c_str()) != 0)
    raise_two_paths<Exceptions::IO::RenameError>(errno, old_path, new_path);
  return 1;
}

int link(std::string_view old_path, std::string_view new_path) {
  detail::use("Tavrin::Autodie::CORE::link");
  ErrnoGuard keep;
  std::string a, b;
  if (!c_path(old_path, a) || !c_path(new_path, b))
    raise_two_paths<Exceptions::IO::LinkError>(ENOENT, old_path, new_path);
  if (::link(a.c_str(), b.c_str()) != 0)
    raise_two_paths<Exceptions::IO::LinkError>(errno, old_path, new_path);
  return 1;
}

int fcntl(const Handle& fh, int function, long argument) {
  detail::use("Tavrin::Autodie::CORE::fcntl");
  ErrnoGuard keep;
  int r = ::fcntl(fh.fd(), function, argument);
  if (r < 0)
    throw_exception<Exceptions::IO::FcntlError>(Map{{"error", Value(errno)}, {"path", Value(fh.path())}});
  return r;
}

int truncate(Handle& fh, off_t length) {
  detail::use("Tavrin::Autodie::CORE::truncate");
  ErrnoGuard keep;
  if (fh.is_memory()) {
    if (length < 0 || !fh.memory_writable())
      throw_exception<Exceptions::IO::TruncateError>(Map{{"error", Value(length < 0 ? EINVAL : EBADF)},
                                                         {"length", Value(static_cast<long long>(length))},
                                                         {"path", Value(fh.path())}});
    fh.memory_data()->resize(static_cast<std::size_t>(length), '\0');
    return 1;
  }
  if (::ftruncate(fh.fd(), length) != 0)
    throw_exception<Exceptions::IO::TruncateError>(Map{{"error", Value(errno)},
                                                       {"length", Value(static_cast<long long>(length))},
                                                       {"path", Value(fh.path())}});
  return 1;
}

int truncate(std::string_view path, off_t length) {
  detail::use("Tavrin::Autodie::CORE::truncate");
  ErrnoGuard keep;
  std::string p;
  int err = 0;
  if (!c_path(path, p))
    err = ENOENT;
  else if (::truncate(p.c_str(), length) != 0)
    err = errno;
  if (err)
    throw_exception<Exceptions::IO::TruncateError>(
        Map{{"error", Value(err)}, {"length", Value(static_cast<long long>(length))}, {"path", Value(path)}});
  return 1;
}

int chmod(mode_t permissions, std::string_view path) {
  detail::use("Tavrin::Autodie::CORE::chmod");
  ErrnoGuard keep;
  std::string p;
  int err = 0;
  if (!c_path(path, p))
    err = ENOENT;
  else if (::chmod(p.c_str(), permissions) != 0)
    err = errno;
  if (err)
    throw_exception<Exceptions::IO::ChmodError>(Map{
        {"error", Value(err)}, {"path", Value(path)}, {"permissions", Value(static_cast<int>(permissions))}});
  return 1;
}

int chmod(mode_t permissions, const Handle& fh) {
  detail::use("Tavrin::Autodie::CORE::chmod");
  ErrnoGuard keep;
  if (::fchmod(fh.fd(), permissions) != 0)
    throw_exception<Exceptions::IO::ChmodError>(Map{{"error", Value(errno)},
                                                    {"path", Value(fh.path())},
                                                    {"permissions", Value(static_cast<int>(permissions))}});
  return 1;
}

bool unlink_if_exists(std::string_view path) {
  detail::use("Tavrin::Autodie::CORE::unlink_if_exists");
  ErrnoGuard keep;
  std::string p;
  if (!c_path(path, p)) return false;  // the kernel would look for a file that is not there
  if (::unlink(p.c_str()) == 0) return true;
  int err = errno;
  if (err == ENOENT) return false;
  throw_exception<Exceptions::IO::UnlinkError>(Map{{"error", Value(err)}, {"path", Value(path)}});
}

std::size_t read(Handle& fh, std::string& buffer, std::size_t length, std::size_t offset) {
  detail::use("Tavrin::Autodie::CORE::read");
  ErrnoGuard keep;
  if (buffer.size() < offset) buffer.resize(offset, '\0');
  buffer.resize(offset + length);
  std::size_t got = 0;
  while (got < length) {
    ssize_t n = detail::read_once(fh, buffer.data() + offset + got, length - got);
    if (n == 0) break;
    if (n < 0) {
      int err = errno;
      buffer.resize(offset + got);
      throw_exception<Exceptions::IO::FileReadError>(Map{{"error", Value(err)}, {"path", Value(fh.path())}});
    }
    got += static_cast<std::size_t>(n);
  }
  buffer.resize(offset + got);
  return got;
}

ssize_t detail::read_once(Handle& fh, char* data, std::size_t len) {
  if (fh.is_memory()) {
    const std::string& s = *fh.memory_data();
    std::size_t& pos = fh.memory_position();
    std::size_t n = pos < s.size() ? s.copy(data, len, pos) : 0;
    pos += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t n;
  do {
    n = ::read(fh.fd(), data, len);
  } while (n < 0 && errno == EINTR);
  return n;
}

int detail::open_fd(std::string_view path, int flags, mode_t mode) {
  if (has_nul(path)) {
    errno = ENOENT;
    return -1;
  }
  std::string p(path);
  int fd;
  do {
    fd = ::open(p.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace Tavrin::Autodie
