// Tavrin::ProgramPath: where a program named on a command line is executed from, for every
// road that starts one (the runners, the spawner, a command opened as a pipe).
#pragma once

#include <string>

namespace Tavrin::ProgramPath {

// Where a program is executed from. A name with a slash stands as it is. A bare name is looked
// up in the absolute folders of path_list (colon-separated, as PATH; null: none), the first
// that holds an executable regular file of that name winning. Empty and relative entries are
// skipped: they name the working folder, where an account can plant a file in the place of a
// system program.
struct Found {
  std::string path;  // empty when the program was not found
  int error = 0;     // then ENOENT or EACCES from the folders searched, 0 when none was searched
};
Found find_program(const std::string& program, const char* path_list);

}  // namespace Tavrin::ProgramPath
