// Tavrin::AccessIds::ReducedPrivileges: a root process that temporarily acts as another user
// (effective ids only; the real and saved ids stay root, so it can return).
#pragma once

#include <sys/types.h>

#include <vector>

namespace Tavrin::AccessIds::ReducedPrivileges {

struct State {
  // True while the process runs with temporarily reduced privileges.
  bool PRIVS_REDUCED = false;
};
extern State state;

// Sets the effective ids (and the supplementary groups to gid alone) to uid and gid for the
// guard's life; the previous effective ids and groups come back when it ends. Raises
// PrivilegesNotReduced when the switch fails (nothing is changed then).
class Guard {
 public:
  Guard(uid_t uid, gid_t gid);
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  uid_t saved_euid_;
  gid_t saved_egid_;
  std::vector<gid_t> saved_groups_;
  bool saved_flag_;
};

// Returns the effective ids to uid and gid (the user first when it is root, so that the group
// can then be changed). Raises PrivilegesNotReduced on failure.
void _restore_privileges(uid_t uid, gid_t gid);

}  // namespace Tavrin::AccessIds::ReducedPrivileges
