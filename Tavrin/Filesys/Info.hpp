// Tavrin::Filesys::Info: free space of the file system that holds a path.
#pragma once

#include <sys/statvfs.h>

#include <functional>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Filesys::Info {

struct Settings {
  // statvfs(3); unset: the system's.
  std::function<int(const char* path, struct statvfs* out)> statvfs;
};
extern Settings settings;

// {"blocks_free": 1024-byte blocks that the calling user may still fill}. Raises IO::StatError
// (path, errno) when the file system cannot be asked.
Map filesystem_info(std::string_view path);

}  // namespace Tavrin::Filesys::Info
