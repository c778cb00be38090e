// Tavrin::Config::TnUser::Defaults: the pairs an account record starts from before the user
// file's lines are applied, in their fixed order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Config::TnUser::Defaults {

// The word that means "no limit".
inline constexpr const char* UNLIMITED = "unlimited";
// The administrator name that the defaults name as owner.
inline constexpr const char* ROOT_NAME = "root";

const std::vector<std::pair<std::string, Value>>& DEFAULTS_KV();

}  // namespace Tavrin::Config::TnUser::Defaults
