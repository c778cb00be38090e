// Tavrin::PwCache::Build: fills the password-database cache with every entry of the passwd
// file at once, without passwords (field 1 is the placeholder), for processes that look up many
// accounts. Loaded on demand as the module "Tavrin::PwCache::Build".
#pragma once

namespace Tavrin::PwCache::Build {

// Reads the whole passwd file into the cache, marks the cache safe and inited; a missing or
// unreadable file is warned and leaves the cache as it was.
void init_passwdless_pwcache();

}  // namespace Tavrin::PwCache::Build
