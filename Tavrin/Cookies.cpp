#include "Tavrin/Cookies.hpp"

#include <cstdlib>

#include "Tavrin/Encoder/URI.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::Cookies {
namespace {

struct Cache {
  MapPtr map;
  void clear() { map.reset(); }
};
Cache cache;
ProcessStateRegistrar reg("Tavrin::Cookies cache", [] { cache.clear(); });

}  // namespace

MapPtr get_cookie_hashref_from_string(std::optional<std::string_view> text) {
  auto result = std::make_shared<Map>();
  if (!text || text->empty()) return result;
  std::string_view rest = *text;
  while (true) {
    std::size_t sep = rest.find("; ");
    std::string_view piece = rest.substr(0, sep);
    std::size_t eq = piece.find('=');
    Value value;
    if (eq != std::string_view::npos)
      value = Value(Encoder::URI::uri_decode_str_noform(piece.substr(eq + 1)));
    result->set(Encoder::URI::uri_decode_str_noform(piece.substr(0, eq)), std::move(value));
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 2);
  }
  return result;
}

MapPtr get_cookie_hashref_recache() {
  const char* env = std::getenv("HTTP_COOKIE");
  cache.map = get_cookie_hashref_from_string(env ? std::optional<std::string_view>(env) : std::nullopt);
  return cache.map;
}

MapPtr get_cookie_hashref() {
  if (!cache.map) return get_cookie_hashref_recache();
  return cache.map;
}

}  // namespace Tavrin::Cookies
