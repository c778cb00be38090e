// Tavrin::Encoder::URI: percent-encoding of URL parts and decoding of form-encoded text.
#pragma once

#include <string>
#include <string_view>

namespace Tavrin::Encoder::URI {

// Every byte outside the unreserved characters of RFC 3986 (letters, digits, "-", ".", "_",
// "~") becomes "%" and two upper-case hexadecimal digits.
std::string uri_encode_str(std::string_view text);
// Encodes each "/"-separated component and keeps the separators; a trailing "/" is dropped.
std::string uri_encode_dirstr(std::string_view path);
// Form decoding: "+" becomes a space, then "%" and two hexadecimal digits become that byte.
std::string uri_decode_str(std::string_view text);
// Only the percent escapes.
std::string uri_decode_str_noform(std::string_view text);

}  // namespace Tavrin::Encoder::URI
