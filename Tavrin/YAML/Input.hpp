// Tavrin::YAML::Input: makes the bytes found in data files acceptable to libyaml's reader.
//
// libyaml refuses bytes that are not UTF-8 and control characters anywhere in its input, and
// takes a lone CR, NEL, LS and PS for line breaks. Data files written by earlier versions hold
// such bytes raw inside scalars (the old emitter wrote them so and read them back unchanged),
// and hand-edited files may hold Latin-1 text. Before parsing, each such byte is replaced by a
// stand-in character from the end of the last private-use plane (U+10FF00 plus the byte value),
// and after parsing a scalar's stand-ins are turned back into the bytes. A stand-in character
// found in the input itself is replaced byte by byte, so it comes back unchanged as well; only
// a stand-in written as an escape ("\U0010FFxx") in a text that needed stand-ins reads back as
// the byte it stands for.
#pragma once

#include <string>
#include <string_view>

namespace Tavrin::YAML::Input {

// The text to parse: `text` itself when no byte needs a stand-in, else `buffer`, filled.
std::string_view protect(std::string_view text, std::string& buffer);
// The bytes of a parsed scalar of a protected text, with each stand-in turned back.
std::string restore(std::string_view scalar);

}  // namespace Tavrin::YAML::Input
