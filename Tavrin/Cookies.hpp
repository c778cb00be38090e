// Tavrin::Cookies: the request's cookies (HTTP_COOKIE), parsed once per process.
#pragma once

#include <optional>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Cookies {

// The cookie map of HTTP_COOKIE, parsed on first use and kept for the process (an unset
// variable gives an empty map). Callers share the one map.
MapPtr get_cookie_hashref();
// Parses HTTP_COOKIE again and replaces the kept map.
MapPtr get_cookie_hashref_recache();
// A new map of a cookie text: pieces split at "; ", each at its first "=" (no "=": no value),
// percent escapes decoded in names and values; a later cookie of a name replaces an earlier one.
// An undefined text gives an empty map.
MapPtr get_cookie_hashref_from_string(std::optional<std::string_view> text);

}  // namespace Tavrin::Cookies
