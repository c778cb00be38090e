// Tavrin::UTF8::Strict: strict UTF-8 decoding. Strings are bytes in this library, so decoding a
// text is checking it: the bytes must be well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF, no cut-off sequence).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Tavrin::UTF8::Strict {

// Checks the text in place and returns it. Invalid UTF-8 raises a Generic exception whose
// message shows the text in hexadecimal; errno is kept.
std::string& decode(std::string& text);

// Whether the bytes are well-formed UTF-8.
bool is_valid(std::string_view text);
// The offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t first_invalid(std::string_view text);

}  // namespace Tavrin::UTF8::Strict
