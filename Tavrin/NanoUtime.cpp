#include "Tavrin/NanoUtime.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>

namespace Tavrin::NanoUtime {

namespace {
timespec to_timespec(double t) {
  double whole = std::floor(t);
  return timespec{static_cast<time_t>(whole), static_cast<long>((t - whole) * 1e9)};
}
}  // namespace

int utime(double atime, double mtime, const std::vector<std::string>& paths) {
  timespec times[2] = {to_timespec(atime), to_timespec(mtime)};
  int changed = 0;
  for (const auto& p : paths) {
    if (p.find('\0') != std::string::npos) {
      errno = ENOENT;
      continue;
    }
    if (::utimensat(AT_FDCWD, p.c_str(), times, 0) == 0) ++changed;
  }
  return changed;
}

}  // namespace Tavrin::NanoUtime
