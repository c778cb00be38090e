// Tavrin::Form::Utils: ordering of the numbered names that repeated form parameters get.
#pragma once

#include <string>
#include <vector>

#include "Tavrin/Context.hpp"

namespace Tavrin::Form::Utils {

// The keys sorted so that N-0, N-1, ... N-10 follow N in numeric order: two keys of the form
// base-digits with the same base compare by number, any other two as text. Only for a caller
// that wants a list (raises ContextError otherwise).
std::vector<std::string> restore_same_name_keys_order(Want want, std::vector<std::string> keys);

}  // namespace Tavrin::Form::Utils
