#include "Tavrin/ArrayFunc/Uniq.hpp"

#include <unordered_set>

namespace Tavrin::ArrayFunc::Uniq {

List uniq(const List& values) {
  std::unordered_set<std::string> seen;
  bool seen_undef = false;
  List out;
  for (const auto& v : values) {
    if (v.is_undef()) {
      if (!seen_undef) out.push_back(v);
      seen_undef = true;
    } else if (seen.insert(to_text(v)).second) {
      out.push_back(v);
    }
  }
  return out;
}

std::vector<std::string> uniq(const std::vector<std::string>& values) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& v : values)
    if (seen.insert(v).second) out.push_back(v);
  return out;
}

}  // namespace Tavrin::ArrayFunc::Uniq
