// Tavrin::SafeRun::Spawn: starts a program with given descriptors 0 to 2 and no code of ours
// running in the child between fork and exec (posix_spawn). Used by the runners' fast paths.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Tavrin::SafeRun::Spawn {

struct Settings {
  // Whether the runners may take the fast spawn path; tests turn it off to exercise the
  // forking path.
  bool available = true;
};
extern Settings settings;

struct Result {
  pid_t pid = -1;  // the child, or -1 when none runs
  int error = 0;   // errno of the failure when there is no child
  // The program could not be executed (not found, not executable...): the spawner reports it
  // at once instead of a child that ends with exit code 127.
  bool exec_failed = false;
};

struct Options {
  // Descriptors that become the child's 0, 1 and 2; -1 keeps the parent's.
  int in = -1, out = -1, err = -1;
  // The child leads a new process group, so that a time-out can end everything it started.
  bool new_process_group = false;
};

// Starts program (looked up with ProgramPath::find_program in the PATH of this process when it
// has no slash; a program not found counts as one that could not be executed) with argv (argv[0]
// is the program) and, when env is given, exactly that environment (NAME=value entries); without
// it the child inherits the parent's. The child starts with an empty signal mask and the default
// action for SIGPIPE.
Result spawn_open3(const Options& options, const std::string& program, const std::vector<std::string>& argv,
                   const std::vector<std::string>* env);

// The argument or environment vector of a list of texts (pointers into the texts, null-ended).
std::vector<char*> to_c_vector(const std::vector<std::string>& items);

}  // namespace Tavrin::SafeRun::Spawn
