// Tavrin::Encoder::ASCII: ASCII-only forms of byte strings, for messages about data that may not
// be printable.
#pragma once

#include <string>
#include <string_view>

namespace Tavrin::Encoder::ASCII {

// Two lower-case hexadecimal digits per byte, no separator ("\xC3\xA9" gives "c3a9").
std::string to_hex(std::string_view bytes);

}  // namespace Tavrin::Encoder::ASCII
