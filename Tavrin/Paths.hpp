// The root prefix of every well-known absolute path.
//
// Installed programs leave the root empty. In-process tests set it with a Tavrin::Local over
// Tavrin::Paths::settings.root; the test build of the CGI program bakes one in at compile time.
// Production never takes the root from the environment. Kernel paths (/proc, /dev) never take it.
#pragma once

#include <string>
#include <string_view>

namespace Tavrin::Paths {

struct Settings {
  std::string root;  // no trailing slash; empty in production
};
extern Settings settings;

// The absolute path `abs` below the current root.
std::string rooted(std::string_view abs);
// A kernel path, which never takes the root (/proc/..., /dev/null, /dev/urandom).
inline std::string kernel(std::string_view abs) {
  return std::string(abs);
}

}  // namespace Tavrin::Paths
