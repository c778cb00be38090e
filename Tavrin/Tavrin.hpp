// Tavrin: the account context, the process-wide state that says for which account the system
// works. The connector calls inittn once per process, before its first command; every other
// part then reads the state here instead of passing it around.
//
//   Tavrin::loadcookies();
//   Tavrin::inittn(remote_user);      // raises when the account cannot be set up
//   if (Tavrin::hasfeature("filemanager")) ... Tavrin::homedir.get() ... Tavrin::TNDATA->find("DOMAIN")
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Shared.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin {

// The fixed names of the account context.
inline constexpr std::string_view DEFAULT_APPNAME = "tavrind";
inline constexpr std::string_view WEBMAIL_APPNAME = "webmail";
// The two administrator accounts, ROOT_USER and SYSTEM_USER, are in Tavrin/Shared.hpp.
// The account's temporary folder below its home folder.
inline constexpr std::string_view TMPDIR_SUFFIX = "/tmp";
inline constexpr std::string_view MAILONLY_THEME = "mailonly";
// The features an administrator login always has.
inline constexpr std::string_view ADMIN_FEATURES[] = {"style", "updates"};
// Features whose state an override module may force off, and the module name prefix.
inline constexpr std::string_view OVERRIDE_MODULE_PREFIX = "Tavrin::Features::Override::";
inline constexpr std::string_view DEFAULT_API_ERROR = "Unknown error";
// Features that are on only when a key of the global cache is also true.
const std::map<std::string, std::string>& _global_cache_required_features();
const std::vector<std::string>& feature_has_override_module();

// A password entry as the account context keeps it (never with the password hash).
struct PasswdEntry {
  std::string user;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;  // the comment field
  std::string home;
  std::string shell;
};

// What the account context asks of modules that may be replaced (tests install their own).
struct ContextSettings {
  // Password entries without shadow data, by name and by uid.
  std::function<std::optional<PasswdEntry>(std::string_view user)> getpwnam_noshadow;
  std::function<std::optional<PasswdEntry>(uid_t uid)> getpwuid_noshadow;
  // The server's host name.
  std::function<std::string()> gethostname;
  // The installed themes, whether a theme not in that list is still usable, and the default
  // theme of the account interface or of webmail.
  std::function<std::vector<std::string>()> theme_list;
  std::function<bool(std::string_view theme)> is_usable_theme;
  std::function<std::string(bool webmail)> default_theme;
  // The truth of a key of the product-wide global cache.
  std::function<bool(std::string_view cache, std::string_view key)> global_cache_data;
  // Fills the locale keys (LOCALE ...) of a record that has none.
  std::function<void(std::string_view user, uid_t uid, std::string_view home, Map& record)> init_tndata_keys;
  // The override modules: the feature's what_disables.
  std::map<std::string, std::function<bool()>> what_disables;
};
extern ContextSettings context_settings;
ContextSettings default_context_settings();

// --- accessor classes ----------------------------------------------------------------------

// The reseller flag of the current user: each read answers for the user current at that time,
// memoized per user name for the process; writes are ignored.
class IsResellerTie {
 public:
  explicit IsResellerTie(std::optional<std::string> user) : user_(std::move(user)) {}
  bool FETCH() const;
  void STORE(bool) {}
  static void clear_memo();

 private:
  std::optional<std::string> user_;  // kept, not used
};

// The home folder of a process that may change its effective uid: a read after a change of
// the effective uid gives the new user's home folder. One held folder for the whole process.
class HomeDirTie {
 public:
  explicit HomeDirTie(const std::optional<std::string>& home);
  std::string FETCH() const;
  void STORE(const std::string& home);
  static void clear_held();
};

// The server configuration behind Tavrin::CONF. The first read loads the shared configuration
// and switches every accessor to plain lookups; writes and deletes change the process's shared
// configuration itself.
class TNCONFTie {
 public:
  TNCONFTie();
  Value FETCH(std::string_view key);
  void STORE(std::string_view key, Value value);
  void DELETE(std::string_view key);
  bool EXISTS(std::string_view key);
  std::optional<std::string> FIRSTKEY();
  std::optional<std::string> NEXTKEY();
  // Replaces the held map with an empty one, without loading.
  void CLEAR();
  const MapPtr& tnconf() const { return tnconf_; }

 private:
  void load();
  MapPtr tnconf_;
  std::size_t next_ = 0;
};

// --- the account context -------------------------------------------------------------------

// A variable that an accessor object may stand behind (the home folder for a root process).
struct HomeDirVar {
  std::optional<std::string> value;
  std::shared_ptr<HomeDirTie> tie;
  std::optional<std::string> get() const;
  void set(std::optional<std::string> home);
};

extern std::optional<std::string> user;
extern std::optional<std::string> authuser;
extern HomeDirVar homedir;
extern std::optional<std::string> abshomedir;
extern int rootlogin;
extern std::optional<std::string> httphost;
extern int DEBUG;
extern time_t FEATURE_CACHE_MTIME;
// The password entry: user, pass (never the hash), uid, gid, name, home, shell.
extern Map USERDATA;
// The account record itself (shared with the memoized record of the user file).
extern MapPtr TNDATA;
extern std::shared_ptr<TNCONFTie> CONF;
// TNVAR, TNERROR, NEEDSREMOTEPASS, cookies and FORM are declared in Tavrin/Shared.hpp.
extern Map TNCACHE;
// The main domain followed by the other domains (shared with the record's DOMAINS).
extern ListPtr DOMAINS;
// The reseller accessor bound by inittn.
extern std::shared_ptr<IsResellerTie> isreseller_tie;

// The product installation folder (the home of an administrator login).
std::string tavrinhomedir();
// The serving application's name (Tavrin::App).
std::string& appname();

// Sets up the whole context for the user (see the steps in Tavrin.cpp). Raises a plain error
// when the password entry or the account record is missing.
void inittn(const std::optional<std::string>& user_arg);
// 1 when the account may use the feature (always for an empty name).
int hasfeature(std::string_view feature);
// Replaces the cookie table with a copy of the request's cookies.
void loadcookies();
// The context's user, else the effective uid's user name.
std::string current_username();
// Stores the error (or the default text) under the module, or, without one, under the second
// "::" part of the lower-cased calling package name. 0.
int set_api_error(std::string_view error, std::optional<std::string_view> module = std::nullopt,
                  std::string_view caller_package = "");
// The canonical absolute path (realpath); nothing when it cannot be resolved.
std::optional<std::string> resolvesymlinks(std::string_view path);
// The reseller flag through the bound accessor (false before inittn), and the reseller test.
bool isreseller();
bool isreseller(const std::optional<std::string>& user_name);

// Points the modules that read the account context (safe paths, locale, MIME icons, the API
// call frame's checks, the authorization checks) at this context. inittn calls it.
void install_account_context();
// Forgets the whole context (tests).
void _reset_account_context();

}  // namespace Tavrin
