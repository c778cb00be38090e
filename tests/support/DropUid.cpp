/*
 * Combines spawn and wait_child to run a function under another uid.
 */
#include "tests/support/DropUid.hpp"

#include <grp.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/Child.hpp"

namespace Tavrin::Test {

bool can_drop_privileges() {
  return geteuid() == 0;
}

int run_as_user(const std::function<int()>& fn, uid_t uid, gid_t gid) {
  pid_t pid = spawn([&] {
    // Groups and gid go first, because setresuid gives up the root rights they need.
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
      _exit(254);
    return fn();
  });
  if (pid < 0) throw std::runtime_error("fork");
  return wait_child(pid);
}

}  // namespace Tavrin::Test
