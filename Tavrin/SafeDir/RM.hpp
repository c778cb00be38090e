// Tavrin::SafeDir::RM: removes a directory with everything below it, never through a link.
#pragma once

#include <string_view>

namespace Tavrin::SafeDir::RM {

// 1 when the directory is gone, 0 otherwise (also when the path is not a directory or is a
// symbolic link: a link's target is never touched). The folder above it is reached without
// following the account's links (Beneath::open_folder_no_exceptions), and everything is removed
// relative to descriptors opened without following links, so a link on the way or inside the
// tree is refused or removed, never descended.
int safermdir(std::string_view dir);

}  // namespace Tavrin::SafeDir::RM
