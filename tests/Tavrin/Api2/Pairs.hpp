// The key, value, ... list an API 2 function receives, as a map (for the tests' checks).
#pragma once

#include "Tavrin/Value.hpp"

namespace Tavrin::Test {

inline Map pairs_to_map(const List& pairs) {
  Map m;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) m.set(to_text(pairs[i]), pairs[i + 1]);
  return m;
}

}  // namespace Tavrin::Test
