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

// Creates a close-on-exec stream socket on the handle (closing what it held) and connects it to
// path. A failed socket creation only warns; the connect then fails. Returns true on success,
// false with errno set on failure.
bool connect(Handle& fh, std::string_view path);

// The address record of a path: the family (16 bits, little-endian) and the path padded with
// zero bytes to the platform's field; for an abstract name (first byte zero) the family and the
// name's bytes exactly. A path longer than MAX_PATH_LENGTH raises InvalidParameter.
std::string micro_sockaddr_un(std::string_view path);

// The path of an address record: an abstract name whole (with its leading zero byte), else the
// path field up to its first zero byte.
std::string unpack_sockaddr_un(std::string_view address);

}  // namespace Tavrin::Socket::UNIX::Micro
