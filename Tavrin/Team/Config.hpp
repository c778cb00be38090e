// Tavrin::Team::Config: the team configuration of an account owner (the file named after the
// owner in the team configuration folder).
#pragma once

#include <ctime>
#include <string_view>

namespace Tavrin::Team::Config {

// The modification time of the owner's team configuration; 0 when it is missing or a name is
// not a valid account name.
time_t get_mtime_team_config(std::string_view user, std::string_view owner);

}  // namespace Tavrin::Team::Config
