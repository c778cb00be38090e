#include "Tavrin/Args/Numbered.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace Tavrin::ArgsDetail {

std::vector<List> parse_numbered(const Map& group, const std::vector<std::string_view>& keys,
                                 char separator) {
  const std::string_view lead = keys.front();
  std::vector<std::optional<std::string>> ordinals;  // nullopt: unnumbered
  for (const auto& [name, value] : group) {
    if (name == lead) {
      ordinals.emplace_back(std::nullopt);
    } else if (name.size() > lead.size() && name.compare(0, lead.size(), lead) == 0 &&
               name[lead.size()] == separator) {
      ordinals.emplace_back(name.substr(lead.size() + 1));
    }
  }
  std::stable_sort(ordinals.begin(), ordinals.end(), [](const auto& a, const auto& b) {
    if (!a || !b) return !a && b;
    double na = to_number(*a), nb = to_number(*b);
    if (na != nb) return na < nb;
    return *a < *b;
  });
  std::vector<List> specs;
  for (const auto& ordinal : ordinals) {
    List spec;
    for (auto key : keys) {
      std::string name(key);
      if (ordinal) name += separator + *ordinal;
      const Value* v = group.find(name);
      spec.push_back(v ? *v : Value());
    }
    specs.push_back(std::move(spec));
  }
  return specs;
}

}  // namespace Tavrin::ArgsDetail
