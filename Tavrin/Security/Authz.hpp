// Tavrin::Security::Authz: checks that raise a typed exception when a process or a user may not do
// something (run as root, keep root privileges, use a feature, act in a demo account, reach another
// account). Each returns normally on success.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Security::Authz {

// The two words of a feature map's `match`: every feature needed (the default) or any one.
inline constexpr std::string_view kMatchAll = "all";
inline constexpr std::string_view kMatchAny = "any";

struct Settings {
  // The account context's user and its feature test, installed by the account context
  // (Tavrin::install_account_context); until then no user and no feature.
  std::function<std::optional<std::string>()> context_user;
  std::function<bool(std::string_view feature)> hasfeature;
  // The feature test for a user other than the context's (from that user's record and lists).
  std::function<bool(std::string_view user, std::string_view feature)> check_feature_for_user;
  // Whether `user` may act on `account` (Tavrin::AccessControl).
  std::function<bool(std::string_view user, std::string_view account)> user_has_access_to_account;
  // The user's account record (the user file with its defaults); nothing when there is none.
  std::function<std::optional<Map>(std::string_view user)> load_user_record;
};
extern Settings settings;

void verify_not_root();
void verify_fully_reduced();
// needs_role, needs_feature, then (unless allow_demo) the demo check.
void verify_user_meets_requirements(const std::optional<std::string>& user, const Map& requirements);
// A feature name, or a map {features: [...], match: "all"|"any"}.
void verify_user_has_features(const std::optional<std::string>& user, const Value& features);
void verify_user_has_feature(const std::optional<std::string>& user, std::string_view feature);
void verify_user_not_in_demo_mode(const std::optional<std::string>& user);
bool verify_user_has_access_to_account(std::string_view user, std::string_view account);

}  // namespace Tavrin::Security::Authz
