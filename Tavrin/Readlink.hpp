// Tavrin::Readlink: where a chain of symbolic links ends.
#pragma once

#include <string>
#include <string_view>

namespace Tavrin::Readlink {

// The path that a chain of symbolic links starting at path leads to (path itself when it is
// not a link). Relative link texts are taken from the link's folder. The chain is followed at
// most 40 links deep; a longer chain (a loop) gives the path reached by then. Keeps errno.
std::string deep(std::string_view path);

}  // namespace Tavrin::Readlink
