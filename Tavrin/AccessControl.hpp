// Tavrin::AccessControl: whether one user may act on another account: an account's own user,
// root, and the reseller that owns the account (its record's OWNER) may.
#pragma once

#include <string_view>

namespace Tavrin::AccessControl {

bool user_has_access_to_account(std::string_view user, std::string_view account);

}  // namespace Tavrin::AccessControl
