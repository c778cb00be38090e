#include "Tavrin/FileUtils/Open.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "Tavrin/Exception.hpp"

namespace Tavrin::FileUtils::Open {

namespace detail {

namespace {
struct FlagName {
  std::string_view name;
  int value;
};
constexpr FlagName kFlags[] = {
    {"O_RDONLY", O_RDONLY},       {"O_WRONLY", O_WRONLY},     {"O_RDWR", O_RDWR},
    {"O_CREAT", O_CREAT},         {"O_EXCL", O_EXCL},         {"O_NOCTTY", O_NOCTTY},
    {"O_TRUNC", O_TRUNC},         {"O_APPEND", O_APPEND},     {"O_NONBLOCK", O_NONBLOCK},
    {"O_NDELAY", O_NDELAY},       {"O_SYNC", O_SYNC},         {"O_DSYNC", O_DSYNC},
    {"O_DIRECTORY", O_DIRECTORY}, {"O_NOFOLLOW", O_NOFOLLOW}, {"O_CLOEXEC", O_CLOEXEC},
    {"O_NOATIME", O_NOATIME},     {"O_PATH", O_PATH},         {"O_TMPFILE", O_TMPFILE},
    {"O_LARGEFILE", O_LARGEFILE},
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

int or_flags(std::string_view names) {
  int flags = 0;
  while (true) {
    auto bar = names.find('|');
    std::string_view name = trim(names.substr(0, bar));
    bool found = false;
    for (const auto& f : kFlags) {
      if (f.name == name) {
        flags |= f.value;
        found = true;
        break;
      }
    }
    if (!found)
      throw_exception<Exceptions::InvalidParameter>("The open flag “[_1]” is not known.", {Value(name)});
    if (bar == std::string_view::npos) break;
    names.remove_prefix(bar + 1);
  }
  return flags;
}

}  // namespace detail

int sysopen_with_real_perms(std::string_view path, int flags, std::optional<mode_t> perms) {
  return sysopenat_with_real_perms(AT_FDCWD, path, flags, perms);
}

int sysopenat_with_real_perms(int dirfd, std::string_view path, int flags, std::optional<mode_t> perms) {
  std::string p(path);
  if (p.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  flags |= O_CLOEXEC;
  if (!perms) return ::openat(dirfd, p.c_str(), flags, DEFAULT_OPEN_PERMS);
  const mode_t exact = *perms & 0777;
  const mode_t old_umask = ::umask(~exact & 07777);
  const int fd = ::openat(dirfd, p.c_str(), flags, exact);
  const int err = errno;
  ::umask(old_umask);
  errno = err;
  return fd;
}

int sysopen_with_real_perms(std::string_view path, std::string_view flags, std::optional<mode_t> perms) {
  int numeric = 0;
  if (!flags.empty() && flags.front() == 'O') {
    numeric = detail::or_flags(flags);
  } else {
    numeric = static_cast<int>(to_number(flags));
  }
  return sysopen_with_real_perms(path, numeric, perms);
}

}  // namespace Tavrin::FileUtils::Open
