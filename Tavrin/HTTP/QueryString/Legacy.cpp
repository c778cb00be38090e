#include "Tavrin/HTTP/QueryString/Legacy.hpp"

#include <unordered_map>

#include "Tavrin/Encoder/URI.hpp"

namespace Tavrin::HTTP::QueryString::Legacy {
namespace {

std::string decoded(std::string_view s) {
  if (s.find_first_of("+%") == std::string_view::npos) return std::string(s);
  return Encoder::URI::uri_decode_str(s);
}

}  // namespace

MapPtr legacy_parse_query_string_sr(std::string_view text) {
  auto result = std::make_shared<Map>();
  // Trailing empty pieces are dropped, as a split at "&" does.
  while (!text.empty() && text.back() == '&') text.remove_suffix(1);
  if (text.empty()) return result;
  std::unordered_map<std::string, std::size_t> seen;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t amp = text.find('&', start);
    std::string_view piece = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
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
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return result;
}

}  // namespace Tavrin::HTTP::QueryString::Legacy
