// Tavrin::Hash::Stringify: a canonical text of a map, the same for every insertion order (the
// configuration reader names its cache files by it).
#pragma once

#include <string>

#include "Tavrin/Value.hpp"

namespace Tavrin::Hash::Stringify {

// "" for an empty map; otherwise the keys in sorted order, each followed by its value's text, all
// joined by "_=_=_". A map value's text is its own canonical text, a list's its elements joined
// by "_,_,_", an undefined value's the empty text, any other value's its plain text.
std::string sorted_hashref_string(const Map& map);

}  // namespace Tavrin::Hash::Stringify
