#include "Tavrin/Seams.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin {

namespace {

timespec read_clock(clockid_t id) {
  ErrnoGuard keep;
  timespec ts{};
  clock_gettime(id, &ts);
  return ts;
}

bool system_random(void* buf, std::size_t len) {
  ErrnoGuard keep;
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < len) {
    ssize_t n = getrandom(p + done, len - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (done == len) return true;
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (done < len) {
    ssize_t n = ::read(fd, p + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == len;
}

}  // namespace

Seams system_seams() {
  Seams s;
  s.realtime = [] { return read_clock(CLOCK_REALTIME); };
  s.monotonic = [] { return read_clock(CLOCK_MONOTONIC); };
  s.getpid = [] { return ::getpid(); };
  s.getuid = [] { return ::getuid(); };
  s.geteuid = [] { return ::geteuid(); };
  s.getgid = [] { return ::getgid(); };
  s.getegid = [] { return ::getegid(); };
  s.random_bytes = system_random;
  return s;
}

Seams seams = system_seams();

time_t now() {
  return seams.realtime().tv_sec;
}

double monotonic_seconds() {
  timespec ts = seams.monotonic();
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace Tavrin
