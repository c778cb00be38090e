// Tavrin::PwCache::Helpers: the switches of the password-database cache: an outside provider of
// the cache's records (when set, lookups answer from it alone), the switch that keeps entries
// out of the uid keys, the system folders, and the traced warnings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/PwCache/Cache.hpp"

namespace Tavrin::PwCache::Helpers {

using Provider = std::shared_ptr<CacheMap>;

// Sets the provider (null: none) and the skip flag of the uid keys.
void init(Provider provider, bool skip_uid_cache);
// Sets the provider and marks the cache as provided.
void tiedto(Provider provider);
// The provider when one is set, else null.
Provider tiedto();
bool istied();
// Forgets the provider and the skip flag.
void deinit();
// Entries are no longer (no_uid_cache) or again (uid_cache) stored under their uid key.
void no_uid_cache();
void uid_cache();
bool skip_uid_cache();

// The system configuration folder (below the paths root), holding passwd and shadow.
std::string default_conf_dir();
// The product configuration folder (below the paths root).
std::string default_product_dir();

// The message with a trace of the call chain: raised as a plain exception, or logged as a warning.
[[noreturn]] void confess(std::string_view message);
void cluck(std::string_view message);

}  // namespace Tavrin::PwCache::Helpers
