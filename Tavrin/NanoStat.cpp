#include "Tavrin/NanoStat.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace Tavrin::NanoStat {

namespace {
double seconds(const timespec& ts) {
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::optional<Stat> convert(int rc, const struct stat& st) {
  if (rc != 0) return std::nullopt;
  return Stat{st.st_dev,
              st.st_ino,
              st.st_mode,
              st.st_nlink,
              st.st_uid,
              st.st_gid,
              st.st_rdev,
              st.st_size,
              seconds(st.st_atim),
              seconds(st.st_mtim),
              seconds(st.st_ctim),
              static_cast<long>(st.st_blksize),
              static_cast<long>(st.st_blocks)};
}

bool has_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}
}  // namespace

std::optional<Stat> stat(const std::string& path) {
  if (has_nul(path)) return errno = ENOENT, std::nullopt;
  struct stat st {};
  int rc = ::stat(path.c_str(), &st);
  return convert(rc, st);
}

std::optional<Stat> lstat(const std::string& path) {
  if (has_nul(path)) return errno = ENOENT, std::nullopt;
  struct stat st {};
  int rc = ::lstat(path.c_str(), &st);
  return convert(rc, st);
}

std::optional<Stat> fstat(int fd) {
  struct stat st {};
  int rc = ::fstat(fd, &st);
  return convert(rc, st);
}

}  // namespace Tavrin::NanoStat
