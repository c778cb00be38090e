// Tavrin::Socket::UNIX::Micro: a stream connection to a Unix-domain socket, with the socket
// address built and parsed here (used to learn whether a local daemon listens on its socket).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Tavrin/Handle.hpp"

namespace Tavrin::Socket::UNIX::Micro {

constexpr int AF_UNIX_FAMILY = 1;
constexpr int SOCK_STREAM_TYPE = 1;
// The longest socket path accepted.
constexpr std::size_t MAX_PATH_LENGTH = 107;

// The seconds a connect waits by default for a listener to take it.
constexpr double CONNECT_TIMEOUT = 5;

// Creates a close-on-exec stream socket on the handle (closing what it held) and connects it to
// path, waiting at most timeout seconds for the listener to take the connection (a full backlog
// that is never accepted: a warning and errno ETIMEDOUT). A failed socket creation only warns;
// the connect then fails. Returns true on success, false with errno set on failure. Raises as
// micro_sockaddr_un does before any socket is created.
bool connect(Handle& fh, std::string_view path, double timeout = CONNECT_TIMEOUT);

// The address record of a path: the family (16 bits, little-endian) and the path padded with
// zero bytes to the platform's field; for an abstract name (first byte zero) the family and the
// name's bytes exactly. A path longer than MAX_PATH_LENGTH, or a path (not an abstract name)
// with a zero byte, raises InvalidParameter.
std::string micro_sockaddr_un(std::string_view path);

// The path of an address record: an abstract name whole (with its leading zero byte), else the
// path field up to its first zero byte.
std::string unpack_sockaddr_un(std::string_view address);

}  // namespace Tavrin::Socket::UNIX::Micro
