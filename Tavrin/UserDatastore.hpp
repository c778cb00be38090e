// Tavrin::UserDatastore: the product's per-account data folders, written by the services that
// account for an account's usage (database and mailing-list sizes ...), readable by the
// account.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::UserDatastore {

// The folder that holds the account's data files.
inline constexpr std::string_view ROOT = "/var/tavrin/userdatastore";

// The account's folder below the paths root; nothing for a name that is not a valid account
// name (it could point outside the folder).
std::optional<std::string> get_path(std::string_view user);

}  // namespace Tavrin::UserDatastore
