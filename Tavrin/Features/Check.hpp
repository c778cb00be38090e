// Tavrin::Features::Check: whether a user other than the account context's may use a feature,
// from that user's account record and feature lists.
#pragma once

#include <string_view>

namespace Tavrin::Features::Check {

// False for a user without an account record.
bool check_feature_for_user(std::string_view user, std::string_view feature);

}  // namespace Tavrin::Features::Check
