// Tavrin::Locale::AccountContext: what the locale code reads of the account and the server
// (the account record, the cookie table, the server configuration), behind one small interface.
// The default reads nothing: empty record, empty cookie table, empty server configuration. The
// account-context module installs its own implementation with set_account_context(); tests
// install theirs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Tavrin/Value.hpp"

namespace Tavrin::Locale {

class AccountContext {
 public:
  virtual ~AccountContext();

  // Whether the account context of the request is set up (the module is loaded).
  virtual bool loaded() const { return false; }
  // The account record (user file keys: LOCALE, LANG, RS, LOCALE_LOG_MISSING ...).
  virtual Map& record() { return record_; }
  // The process's cookie table (filled once from HTTP_COOKIE by the locale set-up).
  virtual Map& cookies() { return cookies_; }
  // A server configuration that a host program filled in (%TNCONF); empty here.
  virtual Map& tnconf() { return tnconf_; }
  // Fills the locale keys of the account record (LOCALE ...) from the account's settings.
  virtual void init_tndata_keys() {}
  // The user file of `user` when that user has a readable one.
  virtual std::optional<Map> load_user_file(const std::string& user) { return std::nullopt; }
  // The server configuration (tavrin_locale, server_locale ...).
  virtual Map load_server_config() { return {}; }
  // The locale saved for a user (the current user when none is named), or nothing.
  virtual std::optional<std::string> get_user_locale(const std::optional<std::string>& user) {
    return std::nullopt;
  }
  // Saves the account's locale; false when it cannot be saved (the default never can).
  virtual bool save_user_locale(const std::string& tag, const std::string& legacy_name,
                                const std::string& user) {
    return false;
  }
  // The current account's user name.
  virtual std::string user() const { return {}; }

 protected:
  Map record_, cookies_, tnconf_;
};

// The context in use (the default one until another is installed).
AccountContext& account_context();
// Installs a context; null puts the default back.
void set_account_context(std::shared_ptr<AccountContext> context);

}  // namespace Tavrin::Locale
