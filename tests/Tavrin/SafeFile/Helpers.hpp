// Helpers of the safe-file tests: child processes that report back, stderr capture, timing.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Tavrin/Logger.hpp"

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

// Forks a child that runs fn and _exits with its result (255 when it throws).
inline pid_t spawn(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 255;
    try {
      rc = fn();
    } catch (...) {
      rc = 255;
    }
    _exit(rc);
  }
  return pid;
}

// Exit status of a child, or 128 + signal.
inline int wait_child(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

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

// CPU seconds used by the process.
inline double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace Tavrin::Test::SafeFileTests
