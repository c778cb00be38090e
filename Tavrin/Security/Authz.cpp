#include "Tavrin/Security/Authz.hpp"

#include <unistd.h>

#include <fstream>

#include "Tavrin/AccessControl.hpp"
#include "Tavrin/Config/LoadTnUserFile.hpp"
#include "Tavrin/Config/Username.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Exception/Types.hpp"
#include "Tavrin/Features/Check.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Server/Type/Profile/Roles.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin {

namespace Exceptions {
TAVRIN_EXCEPTION_TYPE(FeaturesNotEnabled, Base, "FeaturesNotEnabled")
}  // namespace Exceptions

namespace Security::Authz {

namespace {

struct Registration {
  Registration() {
    Exception::register_type<Exceptions::FeaturesNotEnabled>([](const Exception& e) {
      std::string names;
      Value list = e.get("feature_names");
      if (list.is_list())
        for (const auto& f : list.as_list()) names += (names.empty() ? "" : ", ") + to_text(f);
      return std::pair<std::string, List>(
          "The features “[_1]” are not enabled for this account (rule “[_2]”).",
          {Value(names), e.get("match")});
    });
  }
} registration;

// The effective or real group list contains group 0 (a whole word in the id list).
bool groups_hold_root(std::string_view ids) {
  for (std::string_view id : StringFunc::split(ids, ' ', {.drop_empty = true}))
    if (id == "0") return true;
  return false;
}

std::string group_list(bool effective) {
  std::string ids = std::to_string(effective ? seams.getegid() : seams.getgid());
  int n = ::getgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> groups(static_cast<size_t>(n));
    n = ::getgroups(n, groups.data());
    for (int i = 0; i < n; ++i) ids.append(" ").append(std::to_string(groups[static_cast<size_t>(i)]));
  }
  return ids;
}

bool is_context_user(const std::optional<std::string>& user) {
  auto current = settings.context_user ? settings.context_user() : std::nullopt;
  return user && current && *user == *current;
}

// Whether the user holds the feature: the context's test for the context user, the per-user
// service for anyone else named; nobody else holds any feature.
bool user_has(const std::optional<std::string>& user, std::string_view feature) {
  if (is_context_user(user)) return settings.hasfeature && settings.hasfeature(feature);
  if (user && !user->empty())
    return settings.check_feature_for_user && settings.check_feature_for_user(*user, feature);
  return false;
}

}  // namespace

Settings settings{
    // No context user and no feature until the account context installs its own.
    .context_user = [] { return std::optional<std::string>(); },
    .hasfeature = [](std::string_view) { return false; },
    .check_feature_for_user = Features::Check::check_feature_for_user,
    .user_has_access_to_account = AccessControl::user_has_access_to_account,
    .load_user_record = [](std::string_view u) -> std::optional<Map> {
      if (!Config::Username::is_valid(u)) return std::nullopt;
      auto record = Config::LoadTnUserFile::load(u, {.quiet = true});
      if (!record || record->empty()) return std::nullopt;
      return record->map();
    },
};

void verify_not_root() {
  if (seams.geteuid() == 0) create_exception<Exceptions::RootProhibited>()->raise();
}

void verify_fully_reduced() {
  auto refuse = [](const char* why) {
    throw_exception<Exceptions::RootProhibited>("This process still holds root privileges: [_1]",
                                                {Value(why)});
  };
  if (seams.geteuid() == 0) refuse("the effective user id is 0");
  if (seams.getuid() == 0) refuse("the real user id is 0");
  if (groups_hold_root(group_list(true))) refuse("the effective groups include group 0");
  if (groups_hold_root(group_list(false))) refuse("the real groups include group 0");
}

void verify_user_meets_requirements(const std::optional<std::string>& user, const Map& requirements) {
  if (const Value* role = requirements.find("needs_role"); role && truthy(*role))
    Server::Type::Profile::Roles::verify_roles_enabled(*role);
  if (const Value* feature = requirements.find("needs_feature"); feature && truthy(*feature))
    verify_user_has_features(user, *feature);
  const Value* demo = requirements.find("allow_demo");
  if (!demo || !truthy(*demo)) verify_user_not_in_demo_mode(user);
}

void verify_user_has_features(const std::optional<std::string>& user, const Value& features) {
  if (!features.is_map()) return verify_user_has_feature(user, to_text(features));
  const Map& spec = features.as_map();
  std::string match(kMatchAll);
  if (const Value* m = spec.find("match"); m && !m->is_undef()) match = to_text(*m);
  if (match != kMatchAll && match != kMatchAny)
    throw_exception<Exceptions::InvalidParameter>("The “[_1]” value must be “[_2]” or “[_3]”.",
                                                  {Value("match"), Value(kMatchAll), Value(kMatchAny)});
  List wanted;
  if (const Value* f = spec.find("features"); f && f->is_list()) wanted = f->as_list();
  List missing;
  for (const auto& f : wanted)
    if (!user_has(user, to_text(f))) missing.push_back(f);
  bool refuse = match == kMatchAll ? !missing.empty() : (!wanted.empty() && missing.size() == wanted.size());
  if (refuse)
    throw_exception<Exceptions::FeaturesNotEnabled>(
        Map{{"feature_names", Value(missing)}, {"match", Value(match)}});
}

void verify_user_has_feature(const std::optional<std::string>& user, std::string_view feature) {
  if (!user_has(user, feature))
    throw_exception<Exceptions::FeatureNotEnabled>(Map{{"feature_name", Value(feature)}});
}

void verify_user_not_in_demo_mode(const std::optional<std::string>& user) {
  if (!user || user->empty() || !settings.load_user_record) return;
  auto record = settings.load_user_record(*user);
  if (!record) return;
  if (const Value* demo = record->find("DEMO"); demo && truthy(*demo))
    create_exception<Exceptions::ForbiddenInDemoMode>()->raise();
}

bool verify_user_has_access_to_account(std::string_view user, std::string_view account) {
  if (!settings.user_has_access_to_account || !settings.user_has_access_to_account(user, account))
    throw_exception<Exceptions::AccessDeniedToAccount>(
        Map{{"user", Value(user)}, {"account", Value(account)}});
  return true;
}

}  // namespace Security::Authz
}  // namespace Tavrin
