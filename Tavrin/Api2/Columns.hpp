// Tavrin::Api2::Columns: the column selection of the legacy API version 2.
//
// Arguments: api2_columns (the switch) and api2_columns_<anything>, each naming one column to
// keep. Every map record is reduced to the named columns, in the order named.
#pragma once

#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Api2::Columns {

inline constexpr std::string_view PREFIX = "api2_columns_";

// The new data. Named columns that no record has are listed in the status under
// invalid_columns. Without a non-empty column name the data stays as it is.
List apply(const Map& args, List data, Map& status);

}  // namespace Tavrin::Api2::Columns
