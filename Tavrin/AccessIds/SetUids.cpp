#include "Tavrin/AccessIds/SetUids.hpp"

#include <grp.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Exception.hpp"

namespace Tavrin::AccessIds::SetUids {

namespace {
[[noreturn]] void fail(const char* what, int err) {
  throw_exception<Exceptions::PrivilegesNotReduced>(
      "The system failed to switch to the target user ([_1]): [_2]", {what, errno_text(err)},
      {{"error", err ? err : EPERM}});
}
}  // namespace

void setuids(uid_t uid, gid_t gid) {
  // Groups first: once the user is no longer root they can no longer be changed.
  // Without root only a switch to the ids already held can succeed, and groups stay as they are.
  if (::geteuid() == 0 && ::setgroups(1, &gid) != 0) fail("setgroups", errno);
  if (::setresgid(gid, gid, gid) != 0) fail("setresgid", errno);
  if (::setresuid(uid, uid, uid) != 0) fail("setresuid", errno);
  uid_t r, e, s;
  gid_t rg, eg, sg;
  if (::getresuid(&r, &e, &s) != 0 || r != uid || e != uid || s != uid) fail("getresuid", errno);
  if (::getresgid(&rg, &eg, &sg) != 0 || rg != gid || eg != gid || sg != gid) fail("getresgid", errno);
  if (uid != 0 && (::setuid(0) == 0 || ::seteuid(0) == 0)) fail("root regained", EPERM);
}

}  // namespace Tavrin::AccessIds::SetUids
