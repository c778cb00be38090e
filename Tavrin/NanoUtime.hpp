// Tavrin::NanoUtime: sets access and modification times with sub-second precision.
#pragma once

#include <string>
#include <vector>

namespace Tavrin::NanoUtime {

// Sets both times (seconds with fraction) on each path; returns how many paths were changed
// (errno tells the last failure). Paths with NUL are refused.
int utime(double atime, double mtime, const std::vector<std::string>& paths);

}  // namespace Tavrin::NanoUtime
