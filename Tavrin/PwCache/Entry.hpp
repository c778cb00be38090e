// Tavrin::PwCache::Entry: one password-database entry, in the thirteen fields of the list form.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "Tavrin/Value.hpp"

namespace Tavrin::PwCache {

struct Entry {
  std::string name;                  // 0
  std::string passwd;                // 1: the encrypted password when shadow data was read
  long long uid = 0;                 // 2
  long long gid = 0;                 // 3
  std::string quota;                 // 4: always empty
  std::string comment;               // 5: always empty
  std::string gecos;                 // 6
  std::string dir;                   // 7: home folder
  std::string shell;                 // 8
  std::string shadow_warn = "-1";    // 9: shadow field 5 when shadow data was read
  std::string shadow_change = "-1";  // 10: shadow field 2 when shadow data was read
  long long pw_mtime = 0;            // 11: modification time of the password file
  long long shadow_mtime = 0;        // 12: of the shadow file (the password file's when none was read)

  // The thirteen fields as a list (uid, gid and the two times as numbers).
  List to_list() const;
};

// One cached lookup: the times the entry was read at (fields 11 and 12, and the same to the
// nanosecond for the staleness check) and the entry. with_shadow marks an entry that holds
// shadow data; the cache itself never keeps one of those.
struct Record {
  long long cachetime = 0;
  long long hcachetime = 0;
  timespec cache_ts{0, 0};
  timespec hcache_ts{0, 0};
  std::optional<Entry> contents;
  bool with_shadow = false;
};

}  // namespace Tavrin::PwCache
