// Tavrin::YAML::Scalar: what an untagged plain scalar stands for, and the texts that must be
// quoted so that they read back as texts.
#pragma once

#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::YAML::Scalar {

// The words of an undefined value (and the empty text).
bool is_null_word(std::string_view s);
// The value of a plain scalar without a tag: undefined for a null word, a bool for true and
// false, an integer or a number when written in canonical form, else the text itself.
Value resolve_plain(std::string_view s);
// Whether a text written plain would read back as something other than this text.
bool needs_quotes(std::string_view s);

}  // namespace Tavrin::YAML::Scalar
