// Small private helpers of the child-process modules (runner, simple runner, multi-handle
// reader, socket client). They stand in for the shared logging and descriptor utilities until
// those are used directly; nothing outside these modules should include this header.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::SafeRun::detail {

// Writes all of text to a blocking descriptor, retrying interrupted writes; false when a
// write failed. Keeps errno.
bool write_fully(int fd, std::string_view text);

// Writes a warning line to the process's standard error; keeps errno.
void warn(std::string_view message);

// Sets O_NONBLOCK on a descriptor (raises IO::FcntlError on failure).
void set_non_blocking(int fd);

// Writes all of data to a possibly non-blocking descriptor, waiting up to timeout seconds
// (0: no limit) whenever it would block. Interrupted calls are retried. Raises IO::WriteError,
// IO::SelectError or Timeout.
void write_all(int fd, double timeout, std::string_view data);

// One read into the end of buf of up to len bytes; an interrupted read is retried. Returns the
// count (0 at end of file); raises IO::FileReadError for any other failure.
std::size_t read_append(int fd, std::string& buf, std::size_t len, std::string_view what);

// Closes a descriptor if it is open and sets it to -1; returns false with errno on failure.
bool close_fd(int& fd);

// An owned descriptor, closed when the holder ends.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() { close_fd(fd_); }
  // Closes now; false with errno when the close failed.
  bool close() { return close_fd(fd_); }

 private:
  int fd_ = -1;
};

// A close-on-exec pipe: {read end, write end}. Raises IO::PipeOpenError naming `what`.
struct Pipe {
  Fd r, w;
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
  struct sigaction saved_{};
};

// The name and home folder of a user from the password database.
struct PasswdEntry {
  std::string name;
  std::string home;
};
std::optional<PasswdEntry> getpwuid_noshadow(uid_t uid);

// Whether an environment name carries a secret (a password, a session secret, a cookie, an
// authorization): such names never reach a child program unless the caller names them.
bool is_secret_env_name(std::string_view name);

}  // namespace Tavrin::SafeRun::detail
