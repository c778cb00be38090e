/*
 * Runs a function in a forked child and reduces its wait status to one integer.
 */
#include "tests/support/Child.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace Tavrin::Test {

pid_t spawn(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 255;
    try {
      rc = fn();
    } catch (...) {
      rc = 255;
    }
    // Ends the child here, without the atexit handlers and stdio buffers inherited from the
    // parent.
    _exit(rc);
  }
  return pid;
}

int wait_child(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace Tavrin::Test
