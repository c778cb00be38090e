// Tavrin::Form::Account: what the form reader learns of the account and the server, behind one
// small seam: the account record's DEMO flag, the server configuration's upload settings, the
// disk-quota figures, the account's user name and the password cache.
//
// The account context and the server configuration install their own functions here once
// they exist. Until then the defaults fail closed: the account counts as a demo account (no
// uploads are accepted). The quota figures come from Tavrin::Quota, which installs its reader with
// the account context; with the function unset no upload space is left.
// Tests install theirs with a Tavrin::Local over a member of settings.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Tavrin/Quota/Common.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Form::Account {

// The effective user's home folder and name from Tavrin::PwCache (nothing when it has no entry
// or cannot be read).
std::optional<std::string> pwcache_gethomedir();
std::optional<std::string> pwcache_getusername();

struct Settings {
  // The account record's DEMO value. The account context sets a missing one to the empty text
  // in the record and answers that. Unset: "1" (a demo account: uploads are refused).
  std::function<std::string()> demo;
  // The server configuration (file_upload_must_leave_bytes, file_upload_max_bytes ...).
  // Unset: an empty configuration, so the built-in upload limits apply.
  std::function<Map()> server_config;
  // The quota module's displayquota: (space used, space limit, space left) with the space
  // figures in MiB, or the single not-enabled marker. The quota module installs
  // Tavrin::Quota::displayquota with the account context. Unset: no upload space is left.
  std::function<List()> displayquota;
  // The quota module's marker for "quotas are not enabled".
  std::string QUOTA_NOT_ENABLED_STRING = Quota::QUOTA_NOT_ENABLED_STRING;
  // The account context's user name ($Tavrin::user); unset or nothing: not known.
  std::function<std::optional<std::string>()> user;
  // The password cache's home folder and user name of the effective user (Tavrin::PwCache);
  // unset or nothing: not known.
  std::function<std::optional<std::string>()> pwcache_home = pwcache_gethomedir;
  std::function<std::optional<std::string>()> pwcache_user = pwcache_getusername;
};
extern Settings settings;

// The DEMO value through the seam ("1" when unset).
std::string demo();
// The server configuration through the seam (empty when unset).
Map server_config();

}  // namespace Tavrin::Form::Account
