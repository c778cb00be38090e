// Tavrin::HTTP::QueryString::Legacy: the query-string parser of the legacy form reader.
#pragma once

#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::HTTP::QueryString::Legacy {

// The parameters of a query string, in the order they arrive. Pieces are split at "&" (empty
// pieces at the end are dropped, an empty piece elsewhere is the empty name with no value), then
// at their first "=" (a piece without one is a name with no value: undefined); names and values
// are form-decoded. A repeated name N is stored as N-0, N-1, ... from its second occurrence on.
MapPtr legacy_parse_query_string_sr(std::string_view text);

}  // namespace Tavrin::HTTP::QueryString::Legacy
