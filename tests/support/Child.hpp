// Child processes for tests: run a function in a forked child and collect its exit status.
#pragma once

#include <sys/types.h>

#include <functional>

namespace Tavrin::Test {

// Forks a child that runs fn and _exits with its result (255 when it throws). Returns the
// child's pid, or -1 when fork fails.
pid_t spawn(const std::function<int()>& fn);

// Reaps the child: its exit status, or 128 + signal when it was killed (-1 otherwise).
int wait_child(pid_t pid);

}  // namespace Tavrin::Test
