// Tavrin::YAML: YAML text to values and back, on libyaml's event parser and emitter.
//
// Plain scalars without a tag read as undefined (~, null, empty), booleans (true, false),
// integers and numbers in their canonical form, else bytes; quoted or tagged scalars are bytes
// (a !!binary scalar its decoded bytes, !!float .inf, -.inf and .nan the numbers). Dump quotes a
// text that would otherwise read back as another type, writes line breaks and control characters
// as escapes and a text or key that is not valid UTF-8 as a !!binary scalar, so every value reads
// back byte for byte.
//
// Load applies its limits while it parses, so hostile text costs no more than the limits allow:
// nesting depth, values (an alias counts the whole value it repeats), the bytes of one scalar
// and of all scalars together (again with every repetition of an alias).
#pragma once

#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::YAML {

struct Settings {
  // Deepest nesting that Load accepts and Dump writes.
  std::size_t max_depth = 512;
  // Most values (keys included) one Load makes.
  std::size_t max_nodes = 10'000'000;
  // Most bytes of one scalar, and of all scalars of one Load together.
  std::size_t max_scalar_bytes = 64 << 20;
  std::size_t max_total_bytes = 256 << 20;
};
extern Settings settings;

// One document starting with "---".
std::string Dump(const Value& value);
// Every document of the text, in order. Raises Generic with the parser's message for text that
// does not parse, and for text beyond the limits of settings.
List Load(std::string_view text);

}  // namespace Tavrin::YAML
