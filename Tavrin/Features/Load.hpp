// Tavrin::Features::Load: reading feature-list files (feature name, delimiter, value per line,
// white space removed) from the feature-list folder or the team feature-list folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Features::Load {

// The delimiter between a feature and its value (a pattern fragment).
inline constexpr const char* DEFAULT_DELIMITER = "[=:]";
// The character no list name outside the team folder may hold.
inline constexpr char SEPARATOR = '/';

std::string feature_list_dir();
std::string feature_list_team_dir();

// The file of a list: a name below the team folder is its own path; any other lies in the
// feature-list folder. Raises for a name holding the separator.
std::string featurelist_file(std::string_view name);
// The list's pairs, or null when nothing was read. An unreadable file of a non-root process is
// asked of the privileged administration service.
MapPtr load_featurelist(std::string_view name, std::optional<std::string> delimiter = std::nullopt);
// The list's pairs, an empty map when nothing was read.
Map load_feature_file(std::string_view name, std::optional<std::string> delimiter = std::nullopt);
// Whether the name names an existing list: not empty, not "." or "..", no forbidden character.
bool is_feature_list(std::string_view name);
// True when the effective uid is not 0 and the list's file is not readable.
bool load_and_fix_perms(std::string_view name);

}  // namespace Tavrin::Features::Load
