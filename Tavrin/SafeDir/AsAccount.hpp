// Tavrin::SafeDir::AsAccount: a root process that works in the account's home does so with the
// account's ids, so that the kernel's permission checks are the account's and what it creates
// belongs to the account.
//
//   { Tavrin::SafeDir::AsAccount::Guard as_account; ... openat, renameat, fchmod ... }
//
// The ids come from the account context (uid, gid; a missing gid is the home folder's group when
// the account owns the home). A process that is not root, or whose context names no account
// other than root, keeps its ids. Commands cannot run while a guard lives (the runner refuses
// them), so a guard covers file work only.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

namespace Tavrin::AccessIds::ReducedPrivileges {
class Guard;
}

namespace Tavrin::SafeDir::AsAccount {

struct Ids {
  uid_t uid;
  gid_t gid;
};

// The ids a root process switches to for the account; nothing when it keeps its own.
std::optional<Ids> switch_ids();

// The owner the account's files have while a guard lives: the account's ids after a switch,
// else the process's effective ids.
Ids current();

class Guard {
 public:
  // Raises PrivilegesNotReduced when the switch fails.
  Guard();
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  std::unique_ptr<AccessIds::ReducedPrivileges::Guard> reduced_;
};

}  // namespace Tavrin::SafeDir::AsAccount
