#include "Tavrin/JSONAPI.hpp"

#include <cstdlib>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"

namespace Tavrin::JSONAPI {

Settings settings;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

bool is_json_request() {
  return env("CONTENT_TYPE") == JSON_MEDIA_TYPE;
}

bool has_nested_structures(const Value& map) {
  if (!map.is_map()) throw_raw<Exceptions::Generic>("has_nested_structures needs a map.");
  // The answer does not depend on the order in which the values are looked at.
  for (const auto& [key, value] : map.as_map())
    if (value.is_list() || value.is_map() || value.is_object()) return true;
  return false;
}

MapPtr parsejson() {
  Handle in = Handle::borrow(0, "STDIN");
  return parsejson(in);
}

MapPtr parsejson(Handle& fh) {
  if (!is_json_request())
    throw_raw<Exceptions::Generic>("The request’s content type “" + env("CONTENT_TYPE") + "” is not JSON.");
  double declared = to_number(env("CONTENT_LENGTH"));
  std::size_t expected = declared > 0 ? static_cast<std::size_t>(declared) : 0;
  if (declared > static_cast<double>(settings.max_body_length))
    throw_raw<Exceptions::Generic>("The request body of " + to_text(declared) +
                                   " bytes exceeds the limit of " + std::to_string(settings.max_body_length) +
                                   " bytes.");
  std::string body;
  while (body.size() < expected) {
    std::size_t got = Autodie::read(fh, body, expected - body.size(), body.size());
    if (got == 0) break;  // the body ended early: decode what came
  }
  if (body.empty()) body = "{}";
  Value top = JSON::Load(body);
  if (!top.is_map()) throw_raw<Exceptions::Generic>("The JSON request body is not an object.");
  MapPtr map = top.map_ptr();
  std::vector<std::string> reserved;
  for (const auto& [key, value] : *map)
    if (key.starts_with(RESERVED_PREFIX)) reserved.push_back(key);
  for (const auto& key : reserved) map->erase(key);
  return map;
}

}  // namespace Tavrin::JSONAPI
