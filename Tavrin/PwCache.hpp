// Tavrin::PwCache: password-database lookups (by name or uid, home folder, user name) with a
// per-process cache checked against the modification times of the system's passwd and shadow
// files below the paths root. When the name-service cache daemon runs and the process is not
// root, uncached questions go to the system's own lookup functions instead.
//
// The list forms give the whole entry; a root process that asks getpwnam or getpwuid for it
// also gets the encrypted password and two shadow fields. Shadow data is read from the shadow
// file for that one call and never kept in the cache.
//
//   if (auto e = Tavrin::PwCache::getpwnam_noshadow("alice")) use(e->dir);
//   auto home = Tavrin::PwCache::gethomedir();  // of the effective uid
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/PwCache/Cache.hpp"
#include "Tavrin/PwCache/Entry.hpp"

namespace Tavrin::PwCache {

// The superuser, the only uid-0 account whose entry the uid key 2:0 holds.
inline constexpr const char* SUPERUSER = "root";
// Entries trusted without a time check once cached.
const std::vector<std::string>& FIXED_KEYS();

// The password and shadow files below the system configuration folder.
std::string passwd_file();
std::string shadow_file();

// The entry; with shadow data when the effective uid is 0.
std::optional<Entry> getpwnam(std::string_view name);
std::optional<Entry> getpwuid(std::string_view uid);
std::optional<Entry> getpwuid(uid_t uid);
// The single-value forms: the uid of a name, the name of a uid.
std::optional<long long> getpwnam_uid(std::string_view name);
std::optional<std::string> getpwuid_name(std::string_view uid);
std::optional<std::string> getpwuid_name(uid_t uid);
// The entry without shadow data.
std::optional<Entry> getpwnam_noshadow(std::string_view name);
std::optional<Entry> getpwuid_noshadow(std::string_view uid);
std::optional<Entry> getpwuid_noshadow(uid_t uid);

// The home folder of a uid (digits only) or a name; default the effective uid. Memoized.
std::optional<std::string> gethomedir(std::optional<std::string_view> uid_or_name = std::nullopt);
// The user name of a uid; default the effective uid.
std::optional<std::string> getusername(std::optional<uid_t> uid = std::nullopt);

// Loads Tavrin::PwCache::Build and fills the cache with every entry of the passwd file.
void init_passwdless_pwcache();

// The cached lookup of the value in field 0 (name) or 2 (uid); shadow data when want_shadow.
std::optional<Entry> _pwfunc(std::string_view value, std::size_t field, bool want_shadow);
// The entry of a passwd line's fields with the file's time; nothing for a short line.
std::optional<Entry> _entry_from_fields(const std::vector<std::string>& fields, long long pw_mtime);
// Stores an entry under its name key and (unless excluded) its uid key.
void _store(const Record& record);

}  // namespace Tavrin::PwCache
