// Tavrin::API::Account: what the call frame asks of the account context (the account record,
// roles, features, demo mode, the password state of the request, the server switches), behind
// one replaceable set of functions.
//
// The account-context module installs the real answers; tests install theirs with a
// Tavrin::Local over a member. Until then every answer fails closed: no account name, reading
// the account record raises, no role or feature is present, every account counts as a demo
// account, nothing is logged or counted.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::API::Account {

// What a function needs of the account.
struct Requirements {
  std::optional<std::string> needs_role;
  std::optional<std::string> needs_feature;
  bool allow_demo = false;
};

struct Checks {
  // The account name of the request.
  std::function<std::string()> user;
  // The current account's user record (keys of the user file, child_workloads among them).
  std::function<Map(const std::string& user)> load_current_user;
  // Any user's record; raises when it cannot be loaded.
  std::function<Map(const std::string& user)> load_user_or_die;
  std::function<bool(const std::string& user)> is_reseller;
  // Whether this server has the role.
  std::function<bool(const std::string& role)> has_role;
  std::function<bool(const std::string& user, const std::string& feature)> has_feature;
  std::function<bool(const std::string& user)> is_demo;
  // Raises a typed exception when the account does not meet the requirements. The default
  // asks has_role, has_feature and is_demo above.
  std::function<void(const std::string& user, const Requirements&)> verify_user_meets_requirements;
  // Whether the module's functions need the logged-in user's password in the environment,
  // and that password and the temporary session password.
  std::function<bool(std::string_view module)> needs_remote_pass;
  std::function<std::string()> userpass;
  std::function<std::string()> tempuserpass;
  // The server configuration's enable_api_log, and whether analytics are enabled.
  std::function<bool()> api_log_enabled;
  std::function<bool()> analytics_enabled;
};

// The answers in use.
extern Checks checks;
// The fail-closed answers.
Checks default_checks();
// The default requirement check, over has_role, has_feature and is_demo of `checks`: raises
// RoleNotEnabled, FeatureNotEnabled or ForbiddenInDemoMode.
void verify_from_parts(const std::string& user, const Requirements& requirements);

}  // namespace Tavrin::API::Account

namespace Tavrin::Exceptions {
// The server lacks a role that the function needs: field role.
TAVRIN_EXCEPTION_TYPE(RoleNotEnabled, ::Tavrin::Exception, "RoleNotEnabled")
}  // namespace Tavrin::Exceptions
