// Tavrin::Team::Features: the feature limits of a team user. A team user's file in the team
// feature-list folder (named "<owner>_<user>", the feature-list format) names features and
// values; a feature it switches off is off for that team user whatever the account's lists say.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Team::Features {

// The team user's file; empty when a name is not a valid account name.
std::string team_feature_file(std::string_view owner, std::string_view user);
// The modification time of the team user's file, 0 when it is missing.
time_t get_max_team_feature_mtime(std::string_view owner, std::string_view user);
// The list with the team user's switched-off features switched off as well.
MapPtr load_team_feature_list(MapPtr list, std::string_view owner, std::string_view user);

}  // namespace Tavrin::Team::Features
