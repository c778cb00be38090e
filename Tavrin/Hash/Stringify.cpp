#include "Tavrin/Hash/Stringify.hpp"

#include <algorithm>
#include <vector>

namespace Tavrin::Hash::Stringify {
namespace {

constexpr std::string_view kMapSeparator = "_=_=_";
constexpr std::string_view kListSeparator = "_,_,_";

std::string value_text(const Value& v) {
  if (v.is_map()) return sorted_hashref_string(v.as_map());
  if (v.is_list()) {
    std::string out;
    bool first = true;
    for (const auto& item : v.as_list()) {
      if (!first) out += kListSeparator;
      first = false;
      out += to_text(item);
    }
    return out;
  }
  return to_text(v);
}

}  // namespace

std::string sorted_hashref_string(const Map& map) {
  std::vector<const Map::Entry*> entries;
  entries.reserve(map.size());
  for (const auto& e : map) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(),
            [](const Map::Entry* a, const Map::Entry* b) { return a->first < b->first; });
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += kMapSeparator;
    out += entries[i]->first;
    out += kMapSeparator;
    out += value_text(entries[i]->second);
  }
  return out;
}

}  // namespace Tavrin::Hash::Stringify
