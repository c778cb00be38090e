// Tavrin::JSONAPI: recognizes JSON requests and reads their body.
#pragma once

#include <cstddef>
#include <string_view>

#include "Tavrin/Handle.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::JSONAPI {

// The media type of a JSON request.
inline constexpr std::string_view JSON_MEDIA_TYPE = "application/json";
// Keys of a request body that begin with this are the system's own and are dropped.
inline constexpr std::string_view RESERVED_PREFIX = "__tv_";

struct Settings {
  // The largest request body parsejson reads; a longer CONTENT_LENGTH is refused before reading.
  std::size_t max_body_length = std::size_t{16} * 1024 * 1024;
};
extern Settings settings;

// Whether CONTENT_TYPE (empty when unset) is exactly the JSON media type (parameters such as a
// charset make it something else).
bool is_json_request();

// Whether any value of the map (keys in sorted order) is a list, a map or an object. Raises a
// Generic error text for anything but a map.
bool has_nested_structures(const Value& map);

// The top-level map of the request body: reads CONTENT_LENGTH bytes (0 when unset) from the
// handle (standard input when none), "{}" for an empty body, decodes it (JSON::Load), and drops
// the keys that begin with RESERVED_PREFIX. Raises a Generic error text for a request that is not
// JSON, a body over settings.max_body_length or a top level that is not a map; JSONParseError for
// a body that does not decode; IO::FileReadError when reading fails.
MapPtr parsejson();
MapPtr parsejson(Handle& fh);

}  // namespace Tavrin::JSONAPI
