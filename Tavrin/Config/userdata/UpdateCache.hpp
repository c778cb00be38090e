// Tavrin::Config::userdata::UpdateCache: builds the domain indexes from the user data: one
// index (and its JSON copy) in every account's user-data folder, and, for root, the index of
// every account.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::Config::userdata::UpdateCache {

// The index lines of one account, in the order main, parked, addon, sub domains.
std::vector<std::string> index_lines(std::string_view user);
// Rewrites every index that this process may write; failures are warned about. The number of
// accounts indexed.
int update_all_users();

}  // namespace Tavrin::Config::userdata::UpdateCache
