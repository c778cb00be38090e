// Tavrin::NanoStat: stat, lstat and fstat with the file times as seconds with fraction.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace Tavrin::NanoStat {

struct Stat {
  dev_t dev;
  ino_t ino;
  mode_t mode;
  nlink_t nlink;
  uid_t uid;
  gid_t gid;
  dev_t rdev;
  off_t size;
  double atime;
  double mtime;
  double ctime;
  long blksize;
  long blocks;
};

// The status, or nothing with errno set (as the system calls do). Paths with NUL fail (ENOENT).
std::optional<Stat> stat(const std::string& path);
std::optional<Stat> lstat(const std::string& path);
std::optional<Stat> fstat(int fd);

}  // namespace Tavrin::NanoStat
