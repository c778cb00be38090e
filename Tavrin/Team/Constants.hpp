// Tavrin::Team::Constants: limits and locations of team accounts (sub-users sharing an account).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "Tavrin/Paths.hpp"

namespace Tavrin::Team::Constants {

inline constexpr long MAX_CONFIG_FILE_SIZE = 12287;
inline constexpr int MAX_TEAM_USERS = 7;
inline constexpr int MAX_TEAM_NOTES_SIZE = 100;

inline std::string TEAM_CONFIG_DIR() {
  return Paths::rooted("/var/tavrin/team");
}
inline std::string TEAM_FEATURES_DIR() {
  return Paths::rooted("/var/tavrin/features/.team_features");
}

// Team role to its label.
inline const std::map<std::string, std::string> TEAM_ROLES = {{"admin", "Administrator"},
                                                              {"database", "Database"},
                                                              {"email", "Email"},
                                                              {"web", "Web"},
                                                              {"default", "Default"}};

}  // namespace Tavrin::Team::Constants
