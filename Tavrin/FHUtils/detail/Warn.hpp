// A warning line on standard error, for the file layer's modules until the debug-log front end
// is linked in. Keeps errno.
#pragma once

#include <string_view>

namespace Tavrin::FHUtils::detail {

void warn(std::string_view message);

}  // namespace Tavrin::FHUtils::detail
