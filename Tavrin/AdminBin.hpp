// Tavrin::AdminBin: hands a request to a privileged administration program and gives back its
// answer as the JSON text the program wrote.
//
// The privileged programs are reached through Tavrin::AdminBin::Call; where none runs, the
// answer is the empty text, which no caller can decode, so every privileged request fails.
#pragma once

#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::AdminBin {

// The operation that stores a request for a privileged program.
inline constexpr std::string_view ADMINSTOR_FUNCTION = "STOR";

// Sends (name, input) to the privileged program `bin`; the program's answer as JSON text, or
// the empty text when the call failed or no such program runs.
std::string adminstor(std::string_view bin, std::string_view name, const Value& input);

}  // namespace Tavrin::AdminBin
