// What code prints: runs a function with the selected output (Autodie::select_output) going
// into memory.
#pragma once

#include <functional>
#include <string>

namespace Tavrin::Test {

// What fn printed to the selected output; the previous output is selected again afterwards,
// also when fn throws.
std::string printed(const std::function<void()>& fn);

}  // namespace Tavrin::Test
