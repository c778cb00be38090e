// Tavrin::DB::Utils: names of an account's database objects.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::DB::Utils {

// Characters that a database owner name does not keep from the user name.
inline constexpr std::string_view DBOWNER_STRIPPED = "_.";

// The database owner name of a user: the user name without DBOWNER_STRIPPED characters.
std::string username_to_dbowner(std::string_view user);
// An undefined name stays undefined.
std::optional<std::string> username_to_dbowner(const std::optional<std::string>& user);

}  // namespace Tavrin::DB::Utils
