// The process state that several floors share, declared low so that each floor reads it without
// including the floor that fills it:
// - the legacy bags of the account context (Tavrin::TNVAR, TNERROR, NEEDSREMOTEPASS), the
//   request's form (Tavrin::FORM) and cookie table (Tavrin::cookies), defined here and filled by
//   the account context, the form reader and the call frame;
// - Tavrin::API::Account, the account context's port: what the call frame, the persona and
//   authorization checks and the server roles ask of the account context (the account record,
//   roles, features, demo mode, the password state of the request, the server switches), behind
//   one replaceable set of functions.
// The running module's name is Tavrin::App::settings.context (Tavrin/App.hpp, the same floor).
//
// The account-context module installs the real answers of the port; tests install theirs with a
// Tavrin::Local over a member. Until then every answer fails closed: no account name, reading
// the account record raises, no role or feature is present, every account counts as a demo
// account, nothing is logged or counted. Like the rest of the library, this state assumes one
// thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin {

// The two administrator accounts (the second is the product's own account).
inline constexpr std::string_view ROOT_USER = "root";
inline constexpr std::string_view SYSTEM_USER = "tavrin";

// The legacy bags: template variables (TNVAR), the last error of each API module (TNERROR) and
// the modules whose functions need the logged-in user's password (NEEDSREMOTEPASS).
extern Map TNVAR;
extern Map TNERROR;
extern Map NEEDSREMOTEPASS;
// The request's cookies (the variable the account context knows as its cookie table).
extern Map cookies;
// The parsed form of the request.
extern Map FORM;

// How a module above the account context takes its answers from it: install points the
// module's seams at the context, restore puts back what install replaced. A module registers
// its hook once, from a namespace-scope object of the file that defines its settings;
// Tavrin::install_account_context runs every install, forgetting the context every restore.
struct AccountContextHook {
  std::function<void()> install;
  std::function<void()> restore;
};
void register_account_context_hook(AccountContextHook hook);
void install_account_context_hooks();
void restore_account_context_hooks();
// Registers a hook at start-up:  static Tavrin::AccountContextHookRegistrar reg({.install = ..., .restore =
// ...});
struct AccountContextHookRegistrar {
  explicit AccountContextHookRegistrar(AccountContextHook hook) {
    register_account_context_hook(std::move(hook));
  }
};

}  // namespace Tavrin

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
TAVRIN_EXCEPTION_TYPE_DECLARE(RoleNotEnabled, ::Tavrin::Exception, "RoleNotEnabled")
}  // namespace Tavrin::Exceptions
