#include "tests/support/DropUid.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace Tavrin::Test {

bool can_drop_privileges() { return geteuid() == 0; }

int run_as_user(const std::function<int()>& fn, uid_t uid, gid_t gid) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(254);
    int rc = 255;
    try {
      rc = fn();
    } catch (...) {
      rc = 255;
    }
    _exit(rc);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace Tavrin::Test
