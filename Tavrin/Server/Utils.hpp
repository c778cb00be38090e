// Tavrin::Server::Utils: facts about the control panel's own server as seen from a process.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::Server::Utils {

// The process name of the control panel's server.
inline constexpr std::string_view SERVER_PROCESS_NAME = "tnsrvd";

// Whether an ancestor of this process (its parent, the parent's parent, ...) is the control
// panel's server, judged by the process names in /proc. The server collects its children's
// standard error into its own log.
bool is_subprocess_of_tnsrvd();

// The name and parent of a process from /proc/<pid>/stat; nothing when it cannot be read.
struct ProcStat {
  std::string comm;
  pid_t ppid = 0;
};
std::optional<ProcStat> read_proc_stat(pid_t pid);

}  // namespace Tavrin::Server::Utils
