// Helpers of the safe-file tests: child processes that report back, stderr capture, timing.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Tavrin/Logger.hpp"
#include "tests/support/Child.hpp"

namespace Tavrin::Test::SafeFileTests {

// Warnings go to standard error, where the tests capture them.
inline const bool kLogToStderr = [] {
  Tavrin::Logger::settings.ALWAYS_OUTPUT_TO_STDERR = true;
  return true;
}();

inline double mono() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

using Tavrin::Test::spawn;
using Tavrin::Test::wait_child;

// The pid of a process that has ended and been reaped.
inline pid_t dead_pid() {
  pid_t pid = spawn([] { return 0; });
  wait_child(pid);
  return pid;
}

// Captures what is written to standard error while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    char tmpl[] = "/tmp/tavrin-stderr-XXXXXX";
    fd_ = mkstemp(tmpl);
    unlink(tmpl);
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  ~StderrCapture() { restore(); }
  std::string text() {
    std::fflush(stderr);
    std::string out;
    char buf[4096];
    off_t off = 0;
    ssize_t n;
    while ((n = pread(fd_, buf, sizeof buf, off)) > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      off += n;
    }
    return out;
  }
  void restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
};

// A pipe for a child to tell its parent it reached a point (one byte) or to send a number.
struct Signal {
  int fds[2] = {-1, -1};
  Signal() {
    if (pipe(fds) != 0) fds[0] = fds[1] = -1;
  }
  ~Signal() {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void send(double v = 0) const { ssize_t n [[maybe_unused]] = write(fds[1], &v, sizeof v); }
  // Waits for a value; false when the writer closed the pipe without sending.
  bool receive(double& v) const { return read(fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v); }
  bool receive() const {
    double v;
    return receive(v);
  }
};

// A child process that opens a file read-only and holds a kernel lock on it (LOCK_SH or LOCK_EX)
// until release(); a holder still held when it goes away is released then.
class KernelLockHolder {
 public:
  KernelLockHolder(const std::string& file, int operation)
      : pid_(spawn([&] {
          int fd = open(file.c_str(), O_RDONLY);
          if (flock(fd, operation) != 0) return 1;
          held_.send();
          done_.receive();
          return 0;
        })) {}
  KernelLockHolder(const KernelLockHolder&) = delete;
  KernelLockHolder& operator=(const KernelLockHolder&) = delete;
  ~KernelLockHolder() {
    if (pid_ > 0) release();
  }
  // Waits until the child holds the lock; false when it ended without getting it.
  bool holding() const { return held_.receive(); }
  // Lets the child go and returns its exit status (0 when it held the lock).
  int release() {
    done_.send();
    int rc = wait_child(pid_);
    pid_ = -1;
    return rc;
  }
  pid_t pid() const { return pid_; }

 private:
  Signal held_, done_;
  pid_t pid_;
};

// CPU seconds used by the process.
inline double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace Tavrin::Test::SafeFileTests
