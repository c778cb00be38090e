// The seams for time, process identity and randomness. Production code reads the clock, its
// process identity and random bytes only through these functions; tests replace them with a
// Tavrin::Local over the members of Tavrin::seams.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <functional>

namespace Tavrin {

struct Seams {
  // The real-time clock (CLOCK_REALTIME).
  std::function<timespec()> realtime;
  // The monotonic clock, for time-outs.
  std::function<timespec()> monotonic;
  std::function<pid_t()> getpid;
  std::function<uid_t()> getuid;
  std::function<uid_t()> geteuid;
  std::function<gid_t()> getgid;
  std::function<gid_t()> getegid;
  // Fills buf with len random bytes; returns false when no source delivered them.
  std::function<bool(void* buf, std::size_t len)> random_bytes;
};

extern Seams seams;

// The system's own implementations, for tests that wrap them.
Seams system_seams();

// Seconds since the epoch through the seam.
time_t now();
// The monotonic clock through the seam, in seconds with fraction.
double monotonic_seconds();

}  // namespace Tavrin
