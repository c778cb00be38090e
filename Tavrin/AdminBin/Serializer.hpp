// Tavrin::AdminBin::Serializer: the JSON front end under the names that the configuration
// caches use.
#pragma once

#include <string>
#include <string_view>

#include "Tavrin/Handle.hpp"
#include "Tavrin/JSON.hpp"

namespace Tavrin::AdminBin::Serializer {

using JSON::Dump;
using JSON::DumpFile;
using JSON::Load;
using JSON::SafeDump;

// = JSON::LoadFileNoSetUTF8: UTF-8 checked, max_length 0 for no limit.
Value LoadFile(Handle& fh, std::size_t max_length = 0, std::string_view path = {});
Value LoadFile(std::string_view file, std::size_t max_length = 0, std::string_view path = {});
// = JSON::looks_like_json.
bool looks_like_serialized_data(std::string_view text);
bool looks_like_serialized_data(Handle& fh);
// Limit JSON::MAX_LOAD_LENGTH (for a handle), UTF-8 checked, strict.
Value SafeLoadFile(Handle& fh, std::string_view path = {});
Value SafeLoadFile(std::string_view file, std::string_view path = {});
// Decodes a text whose bytes may or may not be valid UTF-8 (strings are bytes either way).
Value SafeLoad(std::string_view text, std::string_view path = {});
// A deep copy made through the JSON form (objects become their JSON form).
Value clone(const Value& value);

}  // namespace Tavrin::AdminBin::Serializer
