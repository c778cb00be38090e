#include "Tavrin/Socket/UNIX/Micro.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"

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
  std::string addr;
  addr.push_back(static_cast<char>(AF_UNIX_FAMILY & 0xff));
  addr.push_back(static_cast<char>((AF_UNIX_FAMILY >> 8) & 0xff));
  addr.append(path);
  if (path.empty() || path[0] != '\0') addr.resize(kFamilySize + kPathField, '\0');
  return addr;
}

std::string unpack_sockaddr_un(std::string_view address) {
  if (address.size() <= kFamilySize) return {};
  std::string_view rest = address.substr(kFamilySize);
  if (rest[0] == '\0') return std::string(rest);
  return std::string(rest.substr(0, rest.find('\0')));
}

bool connect(Handle& fh, std::string_view path) {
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
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), static_cast<socklen_t>(len)) == 0;
}

}  // namespace Tavrin::Socket::UNIX::Micro
