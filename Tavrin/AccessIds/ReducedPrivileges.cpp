#include "Tavrin/AccessIds/ReducedPrivileges.hpp"

#include <grp.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Exception.hpp"

namespace Tavrin::AccessIds::ReducedPrivileges {

State state;

namespace {
[[noreturn]] void fail(const char* what, int err) {
  throw_exception<Exceptions::PrivilegesNotReduced>(
      "The system failed to change the effective ids ([_1]): [_2]", {what, errno_text(err)},
      {{"error", err}});
}
}  // namespace

void _restore_privileges(uid_t uid, gid_t gid) {
  if (uid == 0) {
    if (::seteuid(0) != 0) fail("seteuid", errno);
    if (::setegid(gid) != 0) fail("setegid", errno);
  } else {
    if (::setegid(gid) != 0) fail("setegid", errno);
    if (::seteuid(uid) != 0) fail("seteuid", errno);
  }
}

Guard::Guard(uid_t uid, gid_t gid)
    : saved_euid_(::geteuid()), saved_egid_(::getegid()), saved_flag_(state.PRIVS_REDUCED) {
  int n = ::getgroups(0, nullptr);
  if (n > 0) {
    saved_groups_.resize(static_cast<std::size_t>(n));
    n = ::getgroups(n, saved_groups_.data());
    saved_groups_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  if (::setgroups(1, &gid) != 0) fail("setgroups", errno);
  if (::setegid(gid) != 0) {
    int err = errno;
    ::setgroups(saved_groups_.size(), saved_groups_.data());
    fail("setegid", err);
  }
  if (::seteuid(uid) != 0) {
    int err = errno;
    ::setegid(saved_egid_);
    ::setgroups(saved_groups_.size(), saved_groups_.data());
    fail("seteuid", err);
  }
  state.PRIVS_REDUCED = true;
}

Guard::~Guard() {
  try {
    _restore_privileges(0, saved_egid_);
    ::setgroups(saved_groups_.size(), saved_groups_.data());
    if (saved_euid_ != 0) ::seteuid(saved_euid_);
  } catch (...) {
  }
  state.PRIVS_REDUCED = saved_flag_;
}

}  // namespace Tavrin::AccessIds::ReducedPrivileges
