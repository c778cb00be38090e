#include "Tavrin/Tavrin.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Tavrin/App.hpp"
#include "Tavrin/Config/Constants.hpp"
#include "Tavrin/Config/LoadTnConf.hpp"
#include "Tavrin/Config/LoadTnUserFile.hpp"
#include "Tavrin/Config/LoadTnUserFile/CurrentUser.hpp"
#include "Tavrin/Config/TnUser/Defaults.hpp"
#include "Tavrin/Config/Username.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Cookies.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Features/Tavrin.hpp"
#include "Tavrin/Features/Utils.hpp"
#include "Tavrin/Form/Account.hpp"
#include "Tavrin/GlobalCache.hpp"
#include "Tavrin/IxHash.hpp"
#include "Tavrin/Locale/AccountContext.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/PwCache.hpp"
#include "Tavrin/Reseller.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Security/Authz.hpp"
#include "Tavrin/Server/Type/Profile/Roles.hpp"
#include "Tavrin/Shared.hpp"
#include "Tavrin/Themes/Get.hpp"

namespace Tavrin {

// --- state ---------------------------------------------------------------------------------

std::optional<std::string> user;
std::optional<std::string> authuser;
HomeDirVar homedir;
std::optional<std::string> abshomedir;
int rootlogin = 0;
std::optional<std::string> httphost;
int DEBUG = 0;
time_t FEATURE_CACHE_MTIME = 0;
Map USERDATA;
MapPtr TNDATA;
std::shared_ptr<TNCONFTie> CONF;
Map TNCACHE;
ListPtr DOMAINS;
std::shared_ptr<IsResellerTie> isreseller_tie;

namespace {

// Characters that a feature-list name may not hold (they would leave the feature-list folder).
bool forbidden_in_featurelist(unsigned char c) {
  return c == '/' || c == '\\' || c < 0x20 || c == 0x7f;
}

std::map<std::string, int> reseller_memo;
// The home folder held for the whole process and the effective uid it belongs to.
std::optional<std::string> held_home;
std::optional<uid_t> held_home_uid;
// Whether TNCONFTie reads go straight to the held map.
bool tnconf_quick_read = false;

// What the modules that read the account context used before it was installed.
struct SavedHooks {
  std::function<SafeDir::Home::Context()> home;
  std::function<bool()> debug;
  API::Account::Checks checks;
  Form::Account::Settings form;
  Security::Authz::Settings authz;
};
std::optional<SavedHooks> saved_hooks;

ProcessStateRegistrar reg("Tavrin account context", [] { _reset_account_context(); });

std::optional<PasswdEntry> from_entry(const std::optional<PwCache::Entry>& e) {
  if (!e) return std::nullopt;
  return PasswdEntry{e->name, static_cast<uid_t>(e->uid), static_cast<gid_t>(e->gid), e->gecos, e->dir,
                     e->shell};
}

std::string home_of_euid() {
  auto pw = context_settings.getpwuid_noshadow(seams.geteuid());
  return pw ? pw->home : "";
}

Map userdata_map(const PasswdEntry& pw) {
  return Map{{"user", Value(pw.user)},
             {"pass", Value("x")},
             {"uid", Value(static_cast<long long>(pw.uid))},
             {"gid", Value(static_cast<long long>(pw.gid))},
             {"name", Value(pw.name)},
             {"home", Value(pw.home)},
             {"shell", Value(pw.shell)}};
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool is_admin_login(const std::optional<std::string>& name) {
  return !name || name->empty() || *name == ROOT_USER || *name == SYSTEM_USER;
}

bool is_webmail_app() {
  return appname() == WEBMAIL_APPNAME;
}

Value record_value(std::string_view key) {
  if (!TNDATA) return Value();
  const Value* v = TNDATA->find(key);
  return v ? *v : Value();
}

// Steps of inittn, in order.

void set_application_name() {
  if (appname().empty())
    appname() = std::string(DEFAULT_APPNAME);
  else if (is_webmail_app())
    if (auto pw = context_settings.getpwuid_noshadow(seams.geteuid())) user = pw->user;
}

void set_password_entry() {
  if (!user || user->empty() || Config::Username::has_forbidden_character(*user)) {
    auto pw = context_settings.getpwuid_noshadow(seams.geteuid());
    if (!pw || pw->user.empty())
      throw_raw<Exceptions::Generic>("The system could not find a password entry for the user id " +
                                     std::to_string(seams.geteuid()) + ".");
    USERDATA = userdata_map(*pw);
    user = pw->user;
  } else {
    auto pw = context_settings.getpwnam_noshadow(*user);
    if (!pw || pw->user.empty())
      throw_raw<Exceptions::Generic>("The system could not find a password entry for the user “" + *user +
                                     "”.");
    USERDATA = userdata_map(*pw);
    if (pw->uid != seams.geteuid()) USERDATA.set("home", Value(home_of_euid()));
  }
  user = to_text(*USERDATA.find("user"));
  ::setenv("USER", user->c_str(), 1);
}

void set_home_folders() {
  std::string home;
  if (is_admin_login(user)) {
    rootlogin = 1;
    home = tavrinhomedir();
    USERDATA.set("home", Value(home));
  } else {
    rootlogin = 0;
    home = to_text(*USERDATA.find("home"));
  }
  homedir.tie.reset();
  homedir.value = home;
  ::setenv("HOME", home.c_str(), 1);
  abshomedir = resolvesymlinks(home);
  ::setenv("TMPDIR", (home + std::string(TMPDIR_SUFFIX)).c_str(), 1);
}

void load_account_record() {
  Config::TnUser::ObjectPtr record;
  if (rootlogin) {
    record = Config::TnUser::Object::adopt(Map{});
  } else {
    errno = 0;
    record = Config::LoadTnUserFile::CurrentUser::load(*user);
    int err = errno;
    if (!record || record->empty()) {
      if (!isreseller(user))
        throw_raw<Exceptions::Generic>(
            "The system could not load the account record of the user “" + *user +
            "”: " + (err ? errno_text(err) : std::string("the user file is missing or empty")));
      record = Config::TnUser::Object::adopt(Map{});
    }
  }
  TNDATA = record->map_ptr();
}

void adjust_record() {
  Map& r = *TNDATA;
  const Value* bw = r.find("BWLIMIT");
  if (!bw || !truthy(*bw) || to_text(*bw) == Config::TnUser::Defaults::UNLIMITED) r.set("BWLIMIT", Value(0));
  if (user && *user == SYSTEM_USER) {
    std::string host = context_settings.gethostname();
    r.set("DOMAIN", Value(host));
    r.set("DOMAINS", Value(List{Value(host)}));
  }
  Value domain = record_value("DOMAIN");
  r.set("DNS", domain);
  if (truthy(domain)) {
    Value* list = r.find("DOMAINS");
    if (!list || !list->is_list()) {
      r.set("DOMAINS", Value(List{}));
      list = r.find("DOMAINS");
    }
    DOMAINS = list->list_ptr();
    // The record is memoized for the process: a second inittn finds the main domain in front.
    if (DOMAINS->empty() || !(DOMAINS->front() == domain)) DOMAINS->insert(DOMAINS->begin(), domain);
  } else {
    DOMAINS = std::make_shared<List>(List{domain});
  }
  std::string stored = to_text(record_value("FEATURELIST"));
  std::string cleaned;
  for (unsigned char c : stored)
    if (!forbidden_in_featurelist(c)) cleaned += static_cast<char>(c);
  if (cleaned != stored) {
    Debug::log_warn("The feature list name “" + stored + "” holds characters that are not allowed; “" +
                    cleaned + "” is used.");
    r.set("FEATURELIST", Value(cleaned));
  }
}

void merge_features() {
  Map features;
  std::string list = to_text(record_value("FEATURELIST"));
  FEATURE_CACHE_MTIME = Features::Tavrin::augment_hashref_with_features(
      list.empty() ? std::nullopt : std::optional<std::string>(list), features);
  for (const auto& [k, v] : features)
    if (!TNDATA->contains(k)) TNDATA->set(k, v);
}

void choose_theme() {
  Value rs_value = record_value("RS");
  std::string rs = rs_value.is_undef() ? "" : to_text(rs_value);
  auto themes = context_settings.theme_list();
  if (std::find(themes.begin(), themes.end(), rs) != themes.end()) return;
  if (!rs.empty() && context_settings.is_usable_theme(rs)) return;
  bool webmail = is_webmail_app();
  bool mailonly =
      !rs.empty() && (rs == MAILONLY_THEME || (rs.size() >= 4 && rs.compare(rs.size() - 4, 4, "mail") == 0));
  if (mailonly)
    TNDATA->set("RS", Value(webmail ? Config::Constants::DEFAULT_WEBMAIL_MAILONLY_THEME
                                    : Config::Constants::DEFAULT_TAVRIN_MAILONLY_THEME));
  else
    TNDATA->set("RS", Value(context_settings.default_theme(webmail)));
}

void set_debug_switches() {
  DEBUG = truthy(record_value("DEBUG")) ? 1 : 0;
  TNVAR.set("debug", Value(DEBUG));
  TNVAR.set("featuredebug", Value(truthy(record_value("FEATUREDEBUG")) ? 1 : 0));
}

void set_locale_keys() {
  if (truthy(record_value("LOCALE"))) return;
  const Value* uid = USERDATA.find("uid");
  context_settings.init_tndata_keys(*user, uid ? static_cast<uid_t>(to_number(*uid)) : seams.geteuid(),
                                    to_text(*USERDATA.find("home")), *TNDATA);
}

void apply_session_theme() {
  const char* theme = std::getenv("TNSESSIONTHEME");
  if (!theme || !isreseller()) return;
  // The theme name becomes part of icon and template paths.
  if (Config::Username::is_valid(theme))
    TNDATA->set("RS", Value(theme));
  else
    Debug::log_warn("The session theme in the environment is not a valid theme name; it is ignored.");
}

// The account context as the locale code sees it.
class LocaleContext : public Locale::AccountContext {
 public:
  bool loaded() const override { return TNDATA != nullptr; }
  Map& record() override { return TNDATA ? *TNDATA : record_; }
  Map& cookies() override { return Tavrin::cookies; }
  Map& tnconf() override {
    if (!CONF) return tnconf_;
    CONF->FETCH("");
    return CONF->tnconf() ? *CONF->tnconf() : tnconf_;
  }
  void init_tndata_keys() override {
    if (TNDATA && Tavrin::user) set_locale_keys();
  }
  std::optional<Map> load_user_file(const std::string& name) override {
    auto r = Config::LoadTnUserFile::load_if_exists(name);
    if (!r) return std::nullopt;
    return r->map();
  }
  Map load_server_config() override { return *Config::LoadTnConf::loadtnconf(); }
  std::optional<std::string> get_user_locale(const std::optional<std::string>& name) override {
    Value locale;
    if (!name || (Tavrin::user && *name == *Tavrin::user))
      locale = record_value("LOCALE");
    else if (auto r = load_user_file(*name))
      if (const Value* v = r->find("LOCALE")) locale = *v;
    if (!truthy(locale)) return std::nullopt;
    return to_text(locale);
  }
  std::string user() const override { return Tavrin::user.value_or(""); }
};

Map requirements_map(const API::Account::Requirements& r) {
  Map m;
  if (r.needs_role) m.set("needs_role", Value(*r.needs_role));
  if (r.needs_feature) m.set("needs_feature", Value(*r.needs_feature));
  m.set("allow_demo", Value(r.allow_demo ? 1 : 0));
  return m;
}

}  // namespace

// --- settings ------------------------------------------------------------------------------

const std::map<std::string, std::string>& _global_cache_required_features() {
  static const std::map<std::string, std::string> table = {{"dnssec", "dnssec_is_supported"},
                                                           {"sslinstall", "ssl_install_works"},
                                                           {"passengerapps", "passenger_active"}};
  return table;
}

const std::vector<std::string>& feature_has_override_module() {
  static const std::vector<std::string> names = {"spamassassin"};
  return names;
}

ContextSettings default_context_settings() {
  ContextSettings s;
  s.getpwnam_noshadow = [](std::string_view name) { return from_entry(PwCache::getpwnam_noshadow(name)); };
  s.getpwuid_noshadow = [](uid_t uid) { return from_entry(PwCache::getpwuid_noshadow(uid)); };
  s.gethostname = [] {
    char buf[HOST_NAME_MAX + 1] = {};
    return ::gethostname(buf, sizeof buf - 1) == 0 ? std::string(buf) : std::string();
  };
  s.theme_list = Themes::Get::get_list;
  s.is_usable_theme = [](std::string_view theme) { return Themes::Get::is_usable_theme(theme) == 1; };
  s.default_theme = [](bool webmail) {
    return webmail ? Themes::Get::webmail_default_theme() : Themes::Get::tavrin_default_theme();
  };
  s.global_cache_data = [](std::string_view cache, std::string_view key) {
    return truthy(GlobalCache::data(cache, key));
  };
  s.init_tndata_keys = [](std::string_view, uid_t, std::string_view, Map& record) {
    Value locale = Config::LoadTnConf::loadtnconf_not_copy()->find("server_locale")
                       ? *Config::LoadTnConf::loadtnconf_not_copy()->find("server_locale")
                       : Value();
    record.set("LOCALE", truthy(locale) ? locale : Value(Config::LoadTnUserFile::DEFAULT_LOCALE));
  };
  // The spam filter is off for everyone when the server skips its daemon.
  s.what_disables["spamassassin"] = [] {
    const Value* skip = Config::LoadTnConf::loadtnconf_not_copy()->find("skipspamassassin");
    return skip && truthy(*skip);
  };
  return s;
}

ContextSettings context_settings = default_context_settings();

std::string tavrinhomedir() {
  return ConfigFiles::TAVRIN_ROOT() + "/share/home";
}

std::string& appname() {
  return App::settings.appname;
}

// --- accessor classes ----------------------------------------------------------------------

bool IsResellerTie::FETCH() const {
  std::string name = user.value_or("");
  auto it = reseller_memo.find(name);
  if (it == reseller_memo.end()) it = reseller_memo.emplace(name, Reseller::isreseller(user) ? 1 : 0).first;
  return it->second == 1;
}

void IsResellerTie::clear_memo() {
  reseller_memo.clear();
}

HomeDirTie::HomeDirTie(const std::optional<std::string>& home) {
  if (home && truthy(Value(*home))) STORE(*home);
}

std::string HomeDirTie::FETCH() const {
  uid_t euid = seams.geteuid();
  if (!held_home_uid || *held_home_uid != euid || !held_home) {
    held_home = home_of_euid();
    held_home_uid = euid;
  }
  return *held_home;
}

void HomeDirTie::STORE(const std::string& home) {
  held_home = home;
  held_home_uid = seams.geteuid();
}

void HomeDirTie::clear_held() {
  held_home.reset();
  held_home_uid.reset();
}

TNCONFTie::TNCONFTie() {
  tnconf_quick_read = false;
}

void TNCONFTie::load() {
  if (!tnconf_) tnconf_ = Config::LoadTnConf::loadtnconf_not_copy();
}

Value TNCONFTie::FETCH(std::string_view key) {
  if (!tnconf_quick_read) {
    load();
    tnconf_quick_read = true;
  }
  if (!tnconf_) return Value();
  const Value* v = tnconf_->find(key);
  return v ? *v : Value();
}

void TNCONFTie::STORE(std::string_view key, Value value) {
  load();
  tnconf_->set(key, std::move(value));
}

void TNCONFTie::DELETE(std::string_view key) {
  load();
  tnconf_->erase(key);
}

bool TNCONFTie::EXISTS(std::string_view key) {
  load();
  return tnconf_->contains(key);
}

std::optional<std::string> TNCONFTie::FIRSTKEY() {
  load();
  next_ = 0;
  return NEXTKEY();
}

std::optional<std::string> TNCONFTie::NEXTKEY() {
  if (!tnconf_ || next_ >= tnconf_->size()) return std::nullopt;
  auto it = tnconf_->begin() + static_cast<std::ptrdiff_t>(next_++);
  return it->first;
}

void TNCONFTie::CLEAR() {
  tnconf_ = std::make_shared<Map>();
}

std::optional<std::string> HomeDirVar::get() const {
  if (tie) return tie->FETCH();
  return value;
}

void HomeDirVar::set(std::optional<std::string> home) {
  if (tie && home)
    tie->STORE(*home);
  else
    value = std::move(home);
}

// --- functions -----------------------------------------------------------------------------

bool isreseller() {
  return isreseller_tie && isreseller_tie->FETCH();
}
bool isreseller(const std::optional<std::string>& user_name) {
  return Reseller::isreseller(user_name);
}

std::optional<std::string> resolvesymlinks(std::string_view path) {
  std::string p(path);
  char* real = ::realpath(p.c_str(), nullptr);
  if (!real) return std::nullopt;
  std::string out(real);
  std::free(real);
  return out;
}

void inittn(const std::optional<std::string>& user_arg) {
  NEEDSREMOTEPASS.clear();
  TNCACHE.clear();
  user.reset();
  set_application_name();
  std::string remote_user = env_or_empty("REMOTE_USER");
  authuser = truthy(Value(remote_user)) ? remote_user : user_arg.value_or("");
  if (user_arg && truthy(Value(*user_arg)))
    user = *user_arg;
  else if (!user || user->empty())
    user = remote_user;
  if (std::string host = env_or_empty("HTTP_HOST"); truthy(Value(host)))
    httphost = host.substr(0, host.find(':'));
  set_password_entry();
  isreseller_tie = std::make_shared<IsResellerTie>(user);
  set_home_folders();
  if (!CONF) CONF = std::make_shared<TNCONFTie>();
  load_account_record();
  adjust_record();
  merge_features();
  choose_theme();
  set_debug_switches();
  set_locale_keys();
  apply_session_theme();
  if (seams.getuid() == 0) homedir.tie = std::make_shared<HomeDirTie>(homedir.value);
  install_account_context();
}

int hasfeature(std::string_view feature) {
  if (!truthy(Value(feature))) return 1;
  if (rootlogin) {
    std::string lower(feature);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (auto f : ADMIN_FEATURES)
      if (lower == f) return 1;
    return 0;
  }
  std::string name(feature);
  const auto& overrides = feature_has_override_module();
  if (std::find(overrides.begin(), overrides.end(), name) != overrides.end()) {
    auto it = context_settings.what_disables.find(name);
    if (it == context_settings.what_disables.end() || !it->second)
      throw_raw<Exceptions::ModuleLoadError>("The module “" + std::string(OVERRIDE_MODULE_PREFIX) + name +
                                             "” is not available.");
    ErrnoGuard keep;
    if (it->second()) return 0;
  }
  if (!TNDATA || !Features::Utils::tnuser_data_has_feature(*TNDATA, feature)) return 0;
  const auto& cached = _global_cache_required_features();
  if (auto it = cached.find(name); it != cached.end())
    return context_settings.global_cache_data(SYSTEM_USER, it->second) ? 1 : 0;
  return 1;
}

void loadcookies() {
  cookies = *Cookies::get_cookie_hashref();
}

std::string current_username() {
  if (user && !user->empty()) return *user;
  auto pw = context_settings.getpwuid_noshadow(seams.geteuid());
  return pw ? pw->user : "";
}

int set_api_error(std::string_view error, std::optional<std::string_view> module,
                  std::string_view caller_package) {
  std::string key;
  if (module && !module->empty()) {
    key = std::string(*module);
  } else {
    std::string lower(caller_package);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto first = lower.find("::");
    if (first != std::string::npos) {
      auto rest = lower.substr(first + 2);
      key = rest.substr(0, rest.find("::"));
    }
  }
  TNERROR.set(key, Value(error.empty() ? std::string(DEFAULT_API_ERROR) : std::string(error)));
  return 0;
}

void install_account_context() {
  if (!saved_hooks)
    saved_hooks = SavedHooks{SafeDir::Home::settings.provider, IxHash::settings.debug_enabled,
                             API::Account::checks, Form::Account::settings, Security::Authz::settings};
  SafeDir::Home::settings.provider = [] {
    SafeDir::Home::Context c;
    c.homedir = homedir.get();
    c.abshomedir = abshomedir;
    if (const Value* uid = USERDATA.find("uid")) c.uid = to_text(*uid);
    if (const Value* gid = USERDATA.find("gid")) c.gid = to_text(*gid);
    c.authuser = authuser;
    return c;
  };
  Locale::set_account_context(std::make_shared<LocaleContext>());
  IxHash::settings.debug_enabled = [] { return DEBUG == 1; };
  // The form reader: the record's DEMO flag, the server configuration's upload limits, the user.
  Form::Account::settings.demo = [] { return to_text(record_value("DEMO")); };
  Form::Account::settings.server_config = [] {
    MapPtr conf = Config::LoadTnConf::loadtnconf_not_copy();
    return conf ? *conf : Map{};
  };
  Form::Account::settings.user = [] { return user; };

  Security::Authz::settings.context_user = [] { return user; };
  Security::Authz::settings.hasfeature = [](std::string_view f) { return hasfeature(f) == 1; };

  API::Account::checks.user = [] { return user.value_or(""); };
  API::Account::checks.load_current_user = [](const std::string& name) -> Map {
    if (TNDATA && user && name == *user) return *TNDATA;
    return Config::LoadTnUserFile::CurrentUser::load(name)->map();
  };
  API::Account::checks.load_user_or_die = [](const std::string& name) -> Map {
    return Config::LoadTnUserFile::load_or_die(name)->map();
  };
  API::Account::checks.is_reseller = [](const std::string& name) { return Reseller::isreseller(name); };
  API::Account::checks.has_role = [](const std::string& role) {
    return Server::Type::Profile::Roles::is_role_enabled(role);
  };
  API::Account::checks.has_feature = [](const std::string& name, const std::string& feature) {
    try {
      Security::Authz::verify_user_has_feature(name, feature);
      return true;
    } catch (const Exception&) {
      return false;
    }
  };
  API::Account::checks.is_demo = [](const std::string& name) {
    try {
      Security::Authz::verify_user_not_in_demo_mode(name);
      return false;
    } catch (const Exception&) {
      return true;
    }
  };
  API::Account::checks.verify_user_meets_requirements = [](const std::string& name,
                                                           const API::Account::Requirements& r) {
    Security::Authz::verify_user_meets_requirements(name, requirements_map(r));
  };
  API::Account::checks.needs_remote_pass = [](std::string_view module) {
    const Value* v = NEEDSREMOTEPASS.find(module);
    return v && truthy(*v);
  };
  API::Account::checks.api_log_enabled = [] { return CONF && truthy(CONF->FETCH("enable_api_log")); };
  // The modules above the context (the file manager's seams, the MIME icons' theme).
  install_account_context_hooks();
}

void _reset_account_context() {
  if (saved_hooks) {
    SafeDir::Home::settings.provider = saved_hooks->home;
    IxHash::settings.debug_enabled = saved_hooks->debug;
    API::Account::checks = saved_hooks->checks;
    Form::Account::settings = saved_hooks->form;
    Security::Authz::settings = saved_hooks->authz;
    restore_account_context_hooks();
    Locale::set_account_context(nullptr);
    saved_hooks.reset();
  }
  user.reset();
  authuser.reset();
  homedir = HomeDirVar{};
  abshomedir.reset();
  rootlogin = 0;
  httphost.reset();
  DEBUG = 0;
  FEATURE_CACHE_MTIME = 0;
  USERDATA.clear();
  TNDATA.reset();
  CONF.reset();
  TNVAR.clear();
  TNERROR.clear();
  TNCACHE.clear();
  NEEDSREMOTEPASS.clear();
  cookies.clear();
  FORM.clear();
  DOMAINS.reset();
  isreseller_tie.reset();
  reseller_memo.clear();
  HomeDirTie::clear_held();
  tnconf_quick_read = false;
}

}  // namespace Tavrin
