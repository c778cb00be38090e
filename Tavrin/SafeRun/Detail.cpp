#include "Tavrin/SafeRun/Detail.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <vector>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::SafeRun::detail {

bool write_fully(int fd, std::string_view text) {
  ErrnoGuard keep;
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

void warn(std::string_view message) {
  std::string line = "warn [saferun] ";
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  write_fully(2, line);
}

void set_non_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    throw_exception("IO::FcntlError", {{"error", errno}, {"fd", fd}});
  }
}

void write_all(int fd, double timeout, std::string_view data) {
  ErrnoGuard keep;
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      double deadline = monotonic_seconds() + timeout;
      for (;;) {
        int ms = -1;
        if (timeout > 0) {
          double left = deadline - monotonic_seconds();
          if (left <= 0) throw_raw("Timeout", "Write timed out.");
          ms = static_cast<int>(std::ceil(left * 1000));
        }
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, ms);
        if (r > 0) break;
        if (r == 0) throw_raw("Timeout", "Write timed out.");
        if (errno != EINTR) throw_exception("IO::SelectError", {{"error", errno}});
      }
      continue;
    }
    int err = n < 0 ? errno : EIO;
    throw_exception("IO::WriteError", {{"length", static_cast<long long>(data.size() - off)}, {"error", err}});
  }
}

std::size_t read_append(int fd, std::string& buf, std::size_t len, std::string_view what) {
  std::size_t old = buf.size();
  buf.resize(old + len);
  for (;;) {
    ssize_t n = ::read(fd, buf.data() + old, len);
    if (n >= 0) {
      buf.resize(old + static_cast<std::size_t>(n));
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) continue;
    int err = errno;
    buf.resize(old);
    throw_exception("IO::FileReadError", {{"path", std::string(what)}, {"error", err}});
  }
}

bool close_fd(int& fd) {
  if (fd < 0) return true;
  int rc = ::close(fd);
  fd = -1;
  // Linux releases the descriptor even when close reports EINTR.
  return rc == 0 || errno == EINTR;
}

Pipe make_pipe(std::string_view what) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw_exception("IO::PipeOpenError", {{"command", std::string(what)}, {"error", errno}});
  return Pipe{Fd(p[0]), Fd(p[1])};
}

SignalDisposition::SignalDisposition(int sig, void (*handler)(int)) : sig_(sig) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, &saved_);
}

SignalDisposition::~SignalDisposition() { ::sigaction(sig_, &saved_, nullptr); }

std::optional<PasswdEntry> getpwuid_noshadow(uid_t uid) {
  ErrnoGuard keep;
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  for (;;) {
    int rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || !found) return std::nullopt;
    return PasswdEntry{pw.pw_name ? pw.pw_name : "", pw.pw_dir ? pw.pw_dir : ""};
  }
}

bool is_secret_env_name(std::string_view name) {
  static constexpr std::string_view marks[] = {"PASS", "SECRET", "COOKIE", "TOKEN", "AUTHORIZATION", "SESSION", "CREDENTIAL", "APIKEY", "API_KEY"};
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The session theme only names a look; it carries no secret.
  if (upper == "TNSESSIONTHEME") return false;
  for (auto m : marks) {
    if (upper.find(m) != std::string::npos) return true;
  }
  return false;
}

}  // namespace Tavrin::SafeRun::detail
