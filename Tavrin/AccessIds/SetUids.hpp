// Tavrin::AccessIds::SetUids: switches the process to a user and group for good.
#pragma once

#include <sys/types.h>

namespace Tavrin::AccessIds::SetUids {

// Sets the supplementary groups to gid alone and the real, effective and saved group and user
// ids to gid and uid, then verifies that a non-root user cannot become root again. Raises
// PrivilegesNotReduced when any step fails; the caller must not go on then.
void setuids(uid_t uid, gid_t gid);

}  // namespace Tavrin::AccessIds::SetUids
