// Tavrin::YAML: YAML text to values and back, on yaml-cpp.
//
// Plain scalars read as undefined (~, null, empty), booleans (true, false), integers and
// numbers in their canonical form, else bytes; quoted scalars are always bytes. Dump quotes a
// text that would otherwise read back as another type. A text or key that is not valid UTF-8 is
// written as a !!binary scalar, which reads back byte for byte (the emitter would otherwise
// replace such bytes).
#pragma once

#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::YAML {

struct Settings {
  // Deepest nesting and most nodes one Load turns into values (aliases count each time).
  std::size_t max_depth = 512;
  std::size_t max_nodes = 10'000'000;
};
extern Settings settings;

// One document starting with "---".
std::string Dump(const Value& value);
// Every document of the text, in order. Raises Generic with the parser's message for text that
// does not parse.
List Load(std::string_view text);

}  // namespace Tavrin::YAML
