// Tavrin::Api2::Sort: the sorts of the legacy API version 2.
//
// Arguments: api2_sort (the switch), api2_sort_column, api2_sort_reverse, api2_sort_method, and
// numbered ones (api2_sort_column_2 ...). The first sort is the primary one. The methods are
// those of Tavrin::Args::Sort; a missing or unknown method is the descriptor's sort_method for
// the column (a map column -> method), else the default sort method of Tavrin::Args.
#pragma once

#include <string_view>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Api2::Sort {

inline constexpr std::string_view PREFIX = "api2_sort_";

// One map {column, reverse (0 or 1), method} per requested sort with a column, in order. The
// method is left as given (possibly empty).
std::vector<Map> get_sort_func_list(const Map& args);

// The data sorted by every requested sort, unless all of them are listed in `done` (maps of
// column, reverse and method, as the call already applied them). Sorting is stable.
List apply(const Map& args, List data, const Map& descriptor, const Value& done);

}  // namespace Tavrin::Api2::Sort
