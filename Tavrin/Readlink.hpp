// Tavrin::Readlink: where a chain of symbolic links ends.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

namespace Tavrin::Readlink {

// The path that a chain of symbolic links starting at path leads to (path itself when it is
// not a link). Relative link texts are taken from the link's folder. The chain is followed at
// most 40 links deep; a longer chain (a loop) gives the path reached by then. Keeps errno.
std::string deep(std::string_view path);
// The same, following only the links whose own status (lstat) `follow` accepts: the chain ends
// at the first link it refuses.
std::string deep(std::string_view path, const std::function<bool(const struct stat&)>& follow);

}  // namespace Tavrin::Readlink
