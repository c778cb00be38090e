// Tavrin::SafeDir::Read: lists a directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::SafeDir::Read {

// The entry names of the directory without "." and "..", kept only where the filter (when
// given) says true. Absent when the directory cannot be opened; a symbolic link is not followed.
std::optional<std::vector<std::string>> read_dir(std::string_view dir,
                                                 const std::function<bool(const std::string&)>& filter = {});

}  // namespace Tavrin::SafeDir::Read
