// Tavrin::UTF8::Encode: the UTF-8 bytes of one code point.
#pragma once

#include <string>

namespace Tavrin::UTF8::Encode {

// Appends the UTF-8 form of a code point; one above U+10FFFF becomes U+FFFD. Surrogates are
// encoded as they are (callers that must refuse them check first).
void append_code_point(std::string& out, char32_t cp);

// The UTF-8 form of one code point, as append_code_point gives it.
std::string code_point(char32_t cp);

}  // namespace Tavrin::UTF8::Encode
