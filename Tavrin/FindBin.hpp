// Tavrin::FindBin: the full path of a program found in a list of folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::FindBin {

// The first dirs[i] + "/" + name that is an executable regular file; nothing when none is, or
// when the name holds a "/" or is empty.
std::optional<std::string> findbin(std::string_view name, const std::vector<std::string>& dirs);

}  // namespace Tavrin::FindBin
