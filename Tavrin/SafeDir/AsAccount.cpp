/*
 * Lends a root process the account's user and group ids for as long as a guard lives. The guard
 * asks switch_ids for the pair and holds a privilege switch only when it gets one; otherwise it
 * changes nothing. The ids are worked out afresh from the account context for each guard.
 */
#include "Tavrin/SafeDir/AsAccount.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>

#include "Tavrin/AccessIds/ReducedPrivileges.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/SafeDir/Home.hpp"

namespace Tavrin::SafeDir::AsAccount {
namespace {

template <class Id>
std::optional<Id> number(std::string_view text) {
  unsigned long long n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // A number too large for the id type is refused, not cut down: with 32-bit ids, 4294967296 would
  // otherwise turn into 0, which is root.
  if (n != static_cast<Id>(n)) return std::nullopt;
  return static_cast<Id>(n);
}

}  // namespace

std::optional<Ids> switch_ids() {
  if (::geteuid() != 0 || AccessIds::ReducedPrivileges::state.PRIVS_REDUCED) return std::nullopt;
  const Home::Context context = Home::current();
  std::optional<uid_t> uid = number<uid_t>(context.uid);
  if (!uid || *uid == 0) return std::nullopt;
  std::optional<gid_t> gid = number<gid_t>(context.gid);
  if (!gid && context.abshomedir) {
    // A home the account owns carries the account's group.
    ErrnoGuard keep;
    struct stat st {};
    if (::stat(context.abshomedir->c_str(), &st) == 0 && st.st_uid == *uid) gid = st.st_gid;
  }
  // Without the account's group a switch would run with root's group: the ids stay.
  if (!gid || *gid == 0) return std::nullopt;
  return Ids{*uid, *gid};
}

Ids current() {
  return Ids{::geteuid(), ::getegid()};
}

Guard::Guard() {
  if (std::optional<Ids> ids = switch_ids())
    reduced_ = std::make_unique<AccessIds::ReducedPrivileges::Guard>(ids->uid, ids->gid);
}

// Defined here because the unique_ptr needs the complete guard type, which the header only
// declares.
Guard::~Guard() = default;

}  // namespace Tavrin::SafeDir::AsAccount
