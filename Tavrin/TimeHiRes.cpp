#include "Tavrin/TimeHiRes.hpp"

#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"

namespace Tavrin::TimeHiRes {

namespace {
struct TwoLongs {
  long a;
  long b;
};

[[noreturn]] void fail(const char* call, int err) {
  throw_exception<Exceptions::SystemCall>("The system call “[_1]” failed because of an error: [_2]",
                                          {call, errno_text(err)}, {{"error", err}});
}
}  // namespace

std::pair<long, long> clock_gettime() {
  ErrnoGuard keep;
  TwoLongs buf{};
  if (::syscall(SYS_clock_gettime, 0 /* CLOCK_REALTIME */, &buf) == -1) fail("clock_gettime", errno);
  return {buf.a, buf.b};
}

double time() {
  auto [s, ns] = clock_gettime();
  return static_cast<double>(s) + static_cast<double>(ns) / 1e9;
}

std::pair<long, long> gettimeofday() {
  ErrnoGuard keep;
  TwoLongs buf{};
  if (::syscall(SYS_gettimeofday, &buf, nullptr) == -1) fail("gettimeofday", errno);
  return {buf.a, buf.b};
}

double sleep(double seconds) {
  ErrnoGuard keep;
  // Nothing to wait for below 0 (or for no number at all); beyond the cap, about 31 years, the
  // wait is no shorter in practice and the time-out still fits the system's type.
  constexpr double kMaxSleepSeconds = 1e9;
  const double wait = seconds > 0 ? std::min(seconds, kMaxSleepSeconds) : 0;
  const double whole = std::floor(wait);
  const double micro = std::min(std::floor((wait - whole) * 1e6), 999999.0);
  timeval tv{static_cast<time_t>(whole), static_cast<suseconds_t>(micro)};
  if (::select(0, nullptr, nullptr, nullptr, &tv) == -1 && errno != EINTR) {
    int err = errno;
    throw_exception<Exceptions::SystemCall>(
        "The system failed to sleep for [_1] seconds because of an error: [_2]", {seconds, errno_text(err)},
        {{"error", err}});
  }
  return seconds;
}

}  // namespace Tavrin::TimeHiRes
