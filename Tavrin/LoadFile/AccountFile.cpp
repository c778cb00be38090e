#include "Tavrin/LoadFile/AccountFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Tavrin::LoadFile::AccountFile {

int check_regular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : NOT_REGULAR;
}

int open_regular(std::string_view path, int flags, mode_t mode) {
  return open_regular_at(AT_FDCWD, path, flags, mode);
}

int open_regular_at(int dirfd, std::string_view name, int flags, mode_t mode) {
  const std::string p(name);
  if (p.find('\0') != std::string::npos) {
    errno = ENOENT;
    return -1;
  }
  int fd;
  do {
    fd = ::openat(dirfd, p.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (int err = check_regular(fd)) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::string error_text(int err) {
  if (err == NOT_REGULAR) return "it is not a regular file";
  return std::strerror(err);
}

int create_if_missing(std::string_view path, mode_t mode) {
  const std::string p(path);
  int fd;
  do {
    fd =
        ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    ::close(fd);
    return 1;
  }
  return errno == EEXIST ? 0 : -1;
}

}  // namespace Tavrin::LoadFile::AccountFile
