// Tavrin::ForkAsync: runs a function in a forked child.
#pragma once

#include <sys/types.h>

#include <functional>

namespace Tavrin::ForkAsync {

// Forks and runs fn in the child, which then ends with _exit(0). When fn raises, the child
// writes the error's text and a line end to its standard error and ends with the error's errno
// (a Tavrin::Exception's "error" field, else errno when set), or 255 when there is none.
// Returns the child's process id in the parent; a failed fork raises ProcessStartError.
pid_t do_in_child(const std::function<void()>& fn);

}  // namespace Tavrin::ForkAsync
