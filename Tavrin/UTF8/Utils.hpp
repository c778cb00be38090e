// Tavrin::UTF8::Utils: escaping a text for use inside a regular expression without breaking its
// multi-byte UTF-8 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::UTF8::Utils {

// Every ASCII character other than a letter, a digit or "_" gets a backslash; in valid UTF-8,
// non-ASCII characters stay as they are unless Unicode classes them as pattern syntax, white
// space, default-ignorable or control characters (those get a backslash too); in text that is
// not valid UTF-8 every byte other than an ASCII word character gets one. An undefined text warns
// and gives the empty text.
std::string quotemeta(const std::optional<std::string_view>& text);
// The same, but an undefined text raises.
std::string quotemeta_or_die(const std::optional<std::string_view>& text);

}  // namespace Tavrin::UTF8::Utils
