// Tavrin::Encoder::Base64: the standard Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, "="
// padding), with a checked decoder for text that comes from files or peers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::Encoder::Base64 {

// The padded encoding of the bytes on one line.
std::string encode(std::string_view bytes);

// The bytes of a padded encoding. White space (space, tab, CR, LF) between characters is
// skipped, as in line-wrapped text; anything else outside the alphabet, padding anywhere but at
// the end, or a character count that is not a multiple of four gives nothing.
std::optional<std::string> decode(std::string_view text);

}  // namespace Tavrin::Encoder::Base64
