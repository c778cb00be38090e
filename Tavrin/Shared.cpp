#include "Tavrin/Shared.hpp"

#include <utility>
#include <vector>

#include "Tavrin/Exception.hpp"

TAVRIN_EXCEPTION_TYPE_DEFINE(::Tavrin::Exceptions::RoleNotEnabled)

namespace Tavrin {

Map TNVAR;
Map TNERROR;
Map NEEDSREMOTEPASS;
Map cookies;
Map FORM;

namespace {

std::vector<AccountContextHook>& account_context_hooks() {
  static std::vector<AccountContextHook> hooks;
  return hooks;
}

}  // namespace

void register_account_context_hook(AccountContextHook hook) {
  account_context_hooks().push_back(std::move(hook));
}

void install_account_context_hooks() {
  for (const auto& hook : account_context_hooks()) hook.install();
}

void restore_account_context_hooks() {
  for (const auto& hook : account_context_hooks()) hook.restore();
}

}  // namespace Tavrin

namespace Tavrin::API::Account {

namespace {

struct Registrations {
  Registrations() {
    Exception::register_type<Exceptions::RoleNotEnabled>([](const Exception& e) {
      return std::pair<std::string, List>("This server does not provide the role “[_1]”.", {e.get("role")});
    });
  }
} registrations;

}  // namespace

Checks default_checks() {
  Checks c;
  c.user = [] { return std::string(); };
  c.load_current_user = [](const std::string& user) -> Map {
    throw_exception<Exceptions::UserNotFound>(Map{{"name", Value(user)}});
  };
  c.load_user_or_die = c.load_current_user;
  c.is_reseller = [](const std::string&) { return false; };
  c.has_role = [](const std::string&) { return false; };
  c.has_feature = [](const std::string&, const std::string&) { return false; };
  c.is_demo = [](const std::string&) { return true; };
  c.verify_user_meets_requirements = verify_from_parts;
  c.needs_remote_pass = [](std::string_view) { return false; };
  c.userpass = [] { return std::string(); };
  c.tempuserpass = [] { return std::string(); };
  c.api_log_enabled = [] { return false; };
  c.analytics_enabled = [] { return false; };
  return c;
}

Checks checks = default_checks();

void verify_from_parts(const std::string& user, const Requirements& r) {
  if (r.needs_role && !checks.has_role(*r.needs_role))
    throw_exception<Exceptions::RoleNotEnabled>(Map{{"role", Value(*r.needs_role)}});
  if (r.needs_feature && !checks.has_feature(user, *r.needs_feature))
    throw_exception<Exceptions::FeatureNotEnabled>(Map{{"feature_name", Value(*r.needs_feature)}});
  if (!r.allow_demo && checks.is_demo(user)) throw_exception<Exceptions::ForbiddenInDemoMode>(Map{});
}

}  // namespace Tavrin::API::Account
