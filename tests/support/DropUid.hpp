// Runs a function in a forked child that has dropped to an unprivileged uid, for kernel
// permission cases. The child's result is its exit status.
#pragma once

#include <sys/types.h>

#include <functional>

namespace Tavrin::Test {

// The uid and gid of the unprivileged user the child drops to (nobody).
constexpr uid_t kUnprivilegedUid = 65534;
constexpr gid_t kUnprivilegedGid = 65534;

// Whether the test process can drop privileges (it runs as root).
bool can_drop_privileges();

// Forks; the child drops to uid/gid (groups cleared), runs fn and _exits with its result
// (255 when fn throws, 254 when the drop failed). Returns the child's exit status, or
// 128 + signal when it was killed.
int run_as_user(const std::function<int()>& fn, uid_t uid = kUnprivilegedUid, gid_t gid = kUnprivilegedGid);

}  // namespace Tavrin::Test
