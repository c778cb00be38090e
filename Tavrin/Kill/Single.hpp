// Tavrin::Kill::Single: ends one child process (and the process group it leads) and reaps it.
#pragma once

#include <sys/types.h>

namespace Tavrin::Kill::Single {

// Sends SIGTERM to the child's process group (the child alone when it leads none), waits up to
// `seconds` for it to end, then sends SIGKILL; reaps the child and finally sends SIGKILL to
// what is left of its group. Returns the child's wait status (-1 when it could not be reaped).
int safekill_single_pid(pid_t pid, double seconds);

// Reaps a child, retrying interrupted waits; the wait status, or -1 when there is no child.
int wait_for(pid_t pid);

}  // namespace Tavrin::Kill::Single
