// Tavrin::NSCD::Check: whether the system's name-service cache daemon runs, learned by
// connecting to its socket; the answer is kept for CACHE_TTL seconds.
#pragma once

#include <optional>
#include <string>

namespace Tavrin::NSCD::Check {

inline constexpr long CACHE_TTL = 600;

struct Settings {
  // The daemon's socket; unset: the system's path below the paths root.
  std::optional<std::string> NSCD_SOCKET;
};
extern Settings settings;

std::string nscd_socket();
// 1 when the socket accepts a connection, else 0.
int nscd_is_running();
// Forgets the kept answer.
void clear_cache();

}  // namespace Tavrin::NSCD::Check
