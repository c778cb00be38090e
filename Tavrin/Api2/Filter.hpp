// Tavrin::Api2::Filter: the filters of the legacy API version 2.
//
// Arguments: api2_filter (the switch), api2_filter_column, api2_filter_type, api2_filter_term,
// and numbered ones (api2_filter_column_2 ...). The types and the column "*" are those of
// Tavrin::Args::Filter; an empty type is the default filter type of Tavrin::Args.
#pragma once

#include <string_view>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Api2::Filter {

inline constexpr std::string_view PREFIX = "api2_filter_";

// The (column, type, term) of every requested filter: the unnumbered one first, then the
// numbered ones in numeric order.
std::vector<List> get_filters(const Map& args);

// Removes from the data the records that fail a requested filter, skipping the filters listed
// in `done` (lists of column, type and term, as the call already applied them). A filter that
// cannot be built (unknown type, bad pattern) filters nothing and is listed in the status under
// invalid_filters with its error. Returns the new data.
List apply(const Map& args, List data, const Map& descriptor, const Value& done, Map& status);

}  // namespace Tavrin::Api2::Filter
