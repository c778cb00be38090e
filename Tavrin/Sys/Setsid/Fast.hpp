// Tavrin::Sys::Setsid::Fast: starts a new session.
#pragma once

#include <sys/types.h>

namespace Tavrin::Sys::Setsid::Fast {

// Makes the process the leader of a new session and process group (setsid); returns the new
// session id. Raises SystemCall when the process already leads a process group.
pid_t fast_setsid();

}  // namespace Tavrin::Sys::Setsid::Fast
