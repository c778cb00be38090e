// Tavrin::JSON::Unicode: rewrites the \uXXXX escapes of a JSON text into UTF-8 bytes before
// decoding, so that every decoded string holds UTF-8 bytes whether the text had the character raw
// or escaped.
#pragma once

#include <cstddef>
#include <string>

namespace Tavrin::JSON::Unicode {

// Rewrites the escapes of `text` in place, left to right. A surrogate pair becomes the UTF-8 form
// of its code point; the escapes of control characters (below 0x20), the backslash and the double
// quote stay, for the decoder, since the raw byte would break the string; every other escape
// becomes the UTF-8 form of its code point. A backslash that is itself escaped ("\\u0041") starts
// no escape. Returns the number of escapes found (those left in place included).
// Raises a Generic exception with a plain text for a trail surrogate without a lead, a lead
// surrogate not followed by another escape, and a lead left unpaired at the end.
std::size_t replace_unicode_escapes_with_utf8(std::string& text);

}  // namespace Tavrin::JSON::Unicode
