// Runs a program with an environment and standard input, as a CGI server or a shell would, and
// returns what it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Tavrin::Test {

struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;      // the signal that ended it, 0 when it exited
  bool timed_out = false;
};

struct RunOptions {
  std::vector<std::string> argv;
  // The complete environment of the child (nothing is inherited).
  std::map<std::string, std::string> env;
  std::string stdin_data;
  std::string cwd;
  double timeout_seconds = 60;
  // When set, the child drops to this uid and gid (with no supplementary groups) before exec.
  std::optional<uid_t> uid;
  std::optional<gid_t> gid;
  // Keep standard input open (and empty) instead of closing it: a CGI server that never sends
  // the body it announced.
  bool stall_stdin = false;
  // An alarm already pending when the program starts (it survives exec), as a caller with a
  // deadline of its own would leave it.
  unsigned alarm_seconds = 0;
};

RunResult run_program(const RunOptions& options);

// The current process's environment as a map (to extend and pass on).
std::map<std::string, std::string> current_environment();

}  // namespace Tavrin::Test
