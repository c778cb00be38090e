// Numbered argument groups: "column", "type" ... and "column_2", "type_2" ... give one
// specification each.
#pragma once

#include <string_view>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::ArgsDetail {

// For each ordinal found on the first key (the bare key gives the unnumbered one, the key plus
// the separator plus anything a numbered one), the values of every key with that ordinal;
// missing values stay undefined. Unnumbered first, then numbered in ascending numeric order
// (equal numbers by text).
std::vector<List> parse_numbered(const Map& group, const std::vector<std::string_view>& keys, char separator);

}  // namespace Tavrin::ArgsDetail
