// Tavrin::PwCache::Cache: the per-process cache of password-database entries, keyed by field
// number and value ("0:alice" by name, "2:1001" by uid), and the memo of home folders.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/PwCache/Entry.hpp"

namespace Tavrin::PwCache {

using CacheMap = std::map<std::string, Record, std::less<>>;

namespace Cache {

// The stand-in for field 1 in an entry that must not show a password.
inline constexpr const char* PLACEHOLDER = "x";

// The cache itself and the home-folder memo (uid or name to home folder).
CacheMap& entries();
std::map<std::string, std::string, std::less<>>& homedirs();

// Empties both caches and forgets pwcache_inited.
void clear();
void remove_key(std::string_view key);
// The map becomes the cache.
void replace(CacheMap map);
// Whether the cache holds no encrypted passwords; a given value becomes the flag first.
int is_safe(std::optional<int> value = std::nullopt);
// Unless the cache is safe: field 1 of every cached entry becomes the placeholder, and the
// cache is marked safe.
void pwmksafecache();
// Whether the whole password file has been loaded into the cache (by Build).
bool pwcache_inited();
void set_pwcache_inited(bool value);

}  // namespace Cache
}  // namespace Tavrin::PwCache
