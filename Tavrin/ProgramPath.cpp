#include "Tavrin/ProgramPath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace Tavrin::ProgramPath {

Found find_program(const std::string& program, const char* path_list) {
  if (program.find('/') != std::string::npos) return {program, 0};
  Found found;
  std::string_view rest = path_list ? path_list : "";
  while (path_list) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += program;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) != 0) {
        if (found.error == 0) found.error = ENOENT;
      } else if (!S_ISREG(st.st_mode) || ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) != 0) {
        found.error = EACCES;
      } else {
        found.path = std::move(candidate);
        found.error = 0;
        return found;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return found;
}

}  // namespace Tavrin::ProgramPath
