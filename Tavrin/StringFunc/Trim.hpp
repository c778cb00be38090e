// Tavrin::StringFunc::Trim: trimming of pieces, prefixes, suffixes and white space.
#pragma once

#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::StringFunc::Trim {

// The text without a leading (trailing) run of one or more repetitions of the piece. The piece
// is matched literally: callers pass fixed pieces, and a data-chosen pattern must not change
// what is removed.
std::string ltrim(std::string_view text, std::string_view piece);
std::string rtrim(std::string_view text, std::string_view piece);
std::string trim(std::string_view text, std::string_view piece);
// The text without the prefix (suffix) when it starts (ends) with it exactly.
std::string begintrim(std::string_view text, std::string_view prefix);
std::string endtrim(std::string_view text, std::string_view suffix);

// Removes leading white space only when the first character is a space, tab, CR, LF or form
// feed (then the whole run of white space); the end alike. Changes the text in place and returns it.
std::string& ws_trim(std::string& text);
// Undefined stays undefined; other scalars are trimmed as text.
Value ws_trim(const Value& v);
// ws_trim on every element (every value) in place; non-text elements are left as they are.
List& ws_trim_array(List& list);
Map& ws_trim_hash_values(Map& map);

}  // namespace Tavrin::StringFunc::Trim
