// Tavrin::Encoder::Tiny: HTML and XML escapes of request text and values.
//
// HTML: & < > " ' become &amp; &lt; &gt; &quot; &#39;. XML: the same with &apos; for the
// apostrophe. Decoding turns &amp; &lt; &gt; &quot; &apos; &#39; back into their characters.
// The List forms take one or more values: an undefined first value comes back undefined, several
// values are joined without separator first.
#pragma once

#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Encoder::Tiny {

std::string safe_html_encode_str(std::string_view text);
// An undefined first value, or one value with nothing to escape, is returned as it is.
Value safe_html_encode_str(const List& values);

std::string safe_xml_encode_str(std::string_view text);
// Always joins the values (an undefined first value still gives undefined).
Value safe_xml_encode_str(const List& values);

std::string safe_html_decode_str(std::string_view text);
// Joins the values, then decodes; an undefined first value gives undefined.
Value safe_html_decode_str(const List& values);

// Escapes only "<" and ">".
std::string angle_bracket_encode(std::string_view text);

// Escape for use inside CSS (Tavrin::Encoder::Tiny::Rare).
std::string css_encode_str(std::string_view text);

}  // namespace Tavrin::Encoder::Tiny
