// Tavrin::AdminBin::Call: requests to the privileged administration service, which does for an
// unprivileged process what only root may (write a cache file, read a protected list).
//
// No such service runs on this server: every call fails (nothing is returned) unless a handler
// is installed.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::AdminBin::Call {

struct Settings {
  // Answers a call, or nothing when it failed.
  std::function<std::optional<Value>(std::string_view bin, std::string_view ns, std::string_view function,
                                     const List& args)>
      handler;
};
extern Settings settings;

// The service's answer, or nothing when the call failed or no service runs.
std::optional<Value> call(std::string_view bin, std::string_view ns, std::string_view function,
                          const List& args = {});

}  // namespace Tavrin::AdminBin::Call
