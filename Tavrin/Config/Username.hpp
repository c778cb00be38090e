// Tavrin::Config::Username: the rule a user name (or any outside account name) must pass before
// it becomes part of a path.
#pragma once

#include <string_view>

namespace Tavrin::Config::Username {

// Characters a user name may not hold: control characters, white space, path separators and
// shell or pattern characters.
inline constexpr std::string_view FORBIDDEN = " /\\:;*?\"'<>|&$`!(){}[]#~%^=,";

// Whether the name holds a forbidden character (control characters and DEL included).
bool has_forbidden_character(std::string_view name);
// A name that may become a path component: not empty, at most 255 bytes, no forbidden
// character, and not "." or "..".
bool is_valid(std::string_view name);

}  // namespace Tavrin::Config::Username
