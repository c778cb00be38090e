#include "Tavrin/SafeRun/Detail.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"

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

std::optional<std::size_t> read_available(int fd, std::string& buf, std::size_t len) {
  Handle fh = borrowed(fd);
  try {
    return LoadFile::ReadFast::read_fast(fh, buf, len, buf.size());
  } catch (const Exception& e) {
    // Readiness without data (a race with another reader) is no error.
    if (e.error_number() == EAGAIN || e.error_number() == EWOULDBLOCK) return std::nullopt;
    throw;
  }
}

Pipe make_pipe(std::string_view what) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0)
    throw_exception<Exceptions::IO::PipeOpenError>({{"command", std::string(what)}, {"error", errno}});
  return Pipe{Handle(p[0], "pipe"), Handle(p[1], "pipe")};
}

SignalDisposition::SignalDisposition(int sig, void (*handler)(int)) : sig_(sig) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, &saved_);
}

SignalDisposition::~SignalDisposition() {
  ::sigaction(sig_, &saved_, nullptr);
}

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

}  // namespace Tavrin::SafeRun::detail
