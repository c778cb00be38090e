// Small private helpers of the child-process modules (runner, simple runner, multi-handle
// reader, forking helper); nothing outside these modules should include this header.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Handle.hpp"

namespace Tavrin::SafeRun::detail {

// A wait time that never ends, for the complete writer (which takes seconds per wait).
inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// Writes all of text to a blocking descriptor, retrying interrupted writes; false when a
// write failed. Keeps errno.
bool write_fully(int fd, std::string_view text);

// One read of up to len bytes appended to buf from a non-blocking descriptor (an interrupted
// read is retried): the count (0 at end of file), or undefined when no data was ready after all.
// Any other failure raises (the errno in "error").
std::optional<std::size_t> read_available(int fd, std::string& buf, std::size_t len);

// A handle that names a descriptor owned elsewhere.
inline Handle borrowed(int fd) {
  return Handle::borrow(fd, "fd " + std::to_string(fd));
}

// A close-on-exec pipe. Raises IO::PipeOpenError naming `what`.
struct Pipe {
  Handle r, w;
};
Pipe make_pipe(std::string_view what);

// Sets one signal's disposition for the guard's life.
class SignalDisposition {
 public:
  SignalDisposition(int sig, void (*handler)(int));
  ~SignalDisposition();
  SignalDisposition(const SignalDisposition&) = delete;
  SignalDisposition& operator=(const SignalDisposition&) = delete;

 private:
  int sig_;
  struct sigaction saved_ {};
};

// The name and home folder of a user from the password database.
struct PasswdEntry {
  std::string name;
  std::string home;
};
std::optional<PasswdEntry> getpwuid_noshadow(uid_t uid);

}  // namespace Tavrin::SafeRun::detail
