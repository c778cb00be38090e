#include "Tavrin/HTTP/QueryString/Legacy.hpp"

#include <unordered_map>

#include "Tavrin/Encoder/URI.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::HTTP::QueryString::Legacy {
namespace {

std::string decoded(std::string_view s) {
  if (s.find_first_of("+%") == std::string_view::npos) return std::string(s);
  return Encoder::URI::uri_decode_str(s);
}

}  // namespace

MapPtr legacy_parse_query_string_sr(std::string_view text) {
  auto result = std::make_shared<Map>();
  std::unordered_map<std::string, std::size_t> seen;
  for (std::string_view piece : StringFunc::split(text, '&', {.drop_trailing_empty = true})) {
    std::size_t eq = piece.find('=');
    std::string name = decoded(piece.substr(0, eq));
    Value value;
    if (eq != std::string_view::npos) value = Value(decoded(piece.substr(eq + 1)));
    std::size_t& count = seen[name];
    if (count == 0)
      result->set(name, std::move(value));
    else
      result->set(name + "-" + std::to_string(count - 1), std::move(value));
    ++count;
  }
  return result;
}

}  // namespace Tavrin::HTTP::QueryString::Legacy
