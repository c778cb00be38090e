// Tavrin::TimeHiRes: sub-second clock reading and sleeping through direct system calls.
// Each call keeps the caller's errno; a failing call raises a SystemCall exception.
#pragma once

#include <utility>

namespace Tavrin::TimeHiRes {

// (seconds, nanoseconds) of the real-time clock.
std::pair<long, long> clock_gettime();
// Seconds since the epoch with fraction.
double time();
// (seconds, microseconds).
std::pair<long, long> gettimeofday();
// Waits the given seconds (with fraction); an interrupting signal ends the wait early without
// error. A negative or undefined (NaN) wait is none; a longer one than about 31 years is cut to
// that. Returns the requested seconds.
double sleep(double seconds);

}  // namespace Tavrin::TimeHiRes
