// Tavrin::StringFunc::UnquoteMeta: undoes backslash quoting.
#pragma once

#include <string>
#include <string_view>

namespace Tavrin::StringFunc::UnquoteMeta {

// A backslash followed by a backslash becomes one backslash; every other backslash is removed.
std::string unquotemeta(std::string_view text);

}  // namespace Tavrin::StringFunc::UnquoteMeta
