#include "Tavrin/Kill/Single.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Kill::Single {

namespace {

bool leads_group(pid_t pid) {
  return ::getpgid(pid) == pid;
}

void signal_child(pid_t pid, bool group, int sig) {
  if (!group || ::kill(-pid, sig) != 0) ::kill(pid, sig);
}

}  // namespace

int wait_for(pid_t pid) {
  ErrnoGuard keep;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) return status;
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}

int safekill_single_pid(pid_t pid, double seconds) {
  ErrnoGuard keep;
  if (pid <= 0) return -1;
  // Asked before the child can end: once reaped, its group can no longer be recognised.
  const bool group = leads_group(pid);
  signal_child(pid, group, SIGTERM);
  int status = 0;
  double deadline = monotonic_seconds() + seconds;
  bool reaped = false;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      reaped = true;
      break;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (monotonic_seconds() >= deadline) break;
    ::usleep(5000);
  }
  if (!reaped) {
    signal_child(pid, group, SIGKILL);
    status = wait_for(pid);
  }
  // Whatever the child started in its group goes as well; the group id cannot have been reused
  // while members remain.
  if (group) ::kill(-pid, SIGKILL);
  return status;
}

}  // namespace Tavrin::Kill::Single
