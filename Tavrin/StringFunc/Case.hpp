// Tavrin::StringFunc::Case: ASCII-only case changes; every other byte is left as it is.
#pragma once

#include <string>
#include <string_view>

namespace Tavrin::StringFunc::Case {

std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);

}  // namespace Tavrin::StringFunc::Case
