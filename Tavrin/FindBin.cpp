/*
 * Tries the folders in order, so a match in an earlier one wins.
 */
#include "Tavrin/FindBin.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin::FindBin {

std::optional<std::string> findbin(std::string_view name, const std::vector<std::string>& dirs) {
  ErrnoGuard keep_errno;
  // The explicit length 2 keeps the NUL in the searched set.
  if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return std::nullopt;
  for (const auto& dir : dirs) {
    // An empty folder would make "ls" into "/ls".
    if (dir.empty()) continue;
    std::string path = dir + "/" + std::string(name);
    struct stat st;
    // X_OK alone would also accept a searchable folder.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0)
      return path;
  }
  return std::nullopt;
}

}  // namespace Tavrin::FindBin
