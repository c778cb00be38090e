// Tavrin::Encoder::Tiny::Rare: the escapes that few callers need.
#pragma once

#include <string>
#include <string_view>

namespace Tavrin::Encoder::Tiny::Rare {

// CSS escape: every ASCII byte other than a letter, a digit, "-" or "_" becomes a backslash, its
// hexadecimal code and a space ("a b" gives "a\20 b"); bytes from 0x80 (UTF-8 sequences) stay.
std::string css_encode_str(std::string_view text);

}  // namespace Tavrin::Encoder::Tiny::Rare
