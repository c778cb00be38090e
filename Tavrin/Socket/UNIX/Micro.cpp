#include "Tavrin/Socket/UNIX/Micro.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Socket::UNIX::Micro {

namespace {
constexpr std::size_t kFamilySize = 2;
constexpr std::size_t kPathField = sizeof(sockaddr_un{}.sun_path);
static_assert(kPathField > MAX_PATH_LENGTH);
}  // namespace

std::string micro_sockaddr_un(std::string_view path) {
  if (path.size() > MAX_PATH_LENGTH) {
    throw_exception<Exceptions::InvalidParameter>(
        "The socket path “[_1]” is [_2] characters longer than the maximum of [_3].",
        {std::string(path), static_cast<long long>(path.size() - MAX_PATH_LENGTH),
         static_cast<long long>(MAX_PATH_LENGTH)});
  }
  const bool abstract = !path.empty() && path[0] == '\0';
  if (!abstract && path.find('\0') != std::string_view::npos) {
    // The system would read the path only up to the zero byte: another socket.
    throw_exception<Exceptions::InvalidParameter>(
        "The socket path that begins “[_1]” contains a zero byte, which the system would take for its end.",
        {std::string(path.substr(0, path.find('\0')))});
  }
  std::string addr;
  addr.push_back(static_cast<char>(AF_UNIX_FAMILY & 0xff));
  addr.push_back(static_cast<char>((AF_UNIX_FAMILY >> 8) & 0xff));
  addr.append(path);
  if (!abstract) addr.resize(kFamilySize + kPathField, '\0');
  return addr;
}

std::string unpack_sockaddr_un(std::string_view address) {
  if (address.size() <= kFamilySize) return {};
  std::string_view rest = address.substr(kFamilySize);
  if (rest[0] == '\0') return std::string(rest);
  return std::string(rest.substr(0, rest.find('\0')));
}

namespace {

// A connect waits for room in the listener's backlog as long as the socket's send time-out
// allows (0: for ever). A non-blocking connect of a Unix-domain socket would fail at once
// instead, with nothing to wait for.
bool set_send_timeout(int fd, double seconds) {
  timeval tv{};
  if (seconds > 0) {
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
  }
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

}  // namespace

bool connect(Handle& fh, std::string_view path, double timeout) {
  std::string addr = micro_sockaddr_un(path);
  fh.close();
  int fd = ::socket(AF_UNIX_FAMILY, SOCK_STREAM_TYPE | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Debug::log_warn("The system failed to create a socket: " + errno_text(errno));
  } else {
    fh = Handle(fd, std::string(path));
  }
  // The record is copied into a real sockaddr_un for alignment.
  sockaddr_un sa{};
  std::size_t len = std::min(addr.size(), sizeof sa);
  std::memcpy(&sa, addr.data(), len);
  const double deadline = monotonic_seconds() + std::max(timeout, 0.0);
  for (;;) {
    // The smallest wait when no time is left: a send time-out of 0 would never end.
    if (fd >= 0 && !set_send_timeout(fd, std::max(deadline - monotonic_seconds(), 1e-6))) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), static_cast<socklen_t>(len)) == 0) {
      // The handle's later writes wait as a plain socket's do.
      set_send_timeout(fd, 0);
      return true;
    }
    if (errno != EINTR || monotonic_seconds() >= deadline) break;
  }
  if (errno == EAGAIN || errno == EINTR) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", timeout);
    Debug::log_warn("The connection to the socket “" + std::string(path) + "” did not complete within " +
                    seconds + " seconds.");
    errno = ETIMEDOUT;
  }
  return false;
}

}  // namespace Tavrin::Socket::UNIX::Micro
