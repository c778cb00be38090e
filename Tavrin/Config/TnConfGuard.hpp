// Tavrin::Config::TnConfGuard: guarded access to the server configuration file.
//
// A JSON cache beside the file spares the parse; it is valid exactly when its modification time
// is the configuration's plus one second. A process memory cache spares the cache read. A root
// process holds the file open and locked from the load until release_lock (or the guard's end),
// while the companion module (TnConfGuard/CORE) checks the keys, saves changes and rewrites the
// cache.
//
//   auto guard = Tavrin::Config::TnConfGuard::create({.loadtnconf = true});
//   MapPtr copy = guard->config_copy();
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Tavrin/Handle.hpp"
#include "Tavrin/SafeFile.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Config {

class TnConfGuard;
using TnConfGuardPtr = std::shared_ptr<TnConfGuard>;

struct TnConfGuardOptions {
  std::optional<bool> use_lock;     // unset: lock when the effective uid is 0
  bool loadtnconf = false;          // a valid cache is enough, no parse of the file
  bool no_validate = false;         // no check and save after loading
  std::optional<std::string> path;  // unset: the well-known configuration file
};

class TnConfGuard {
 public:
  using Options = TnConfGuardOptions;

  struct Settings {
    // When set, guards never touch files: a map value is the configuration, anything else that
    // is true means an empty one.
    Value memory_only;
    // Whether the process is a daemon (no JSON load attempt, no check and save).
    bool is_daemon = false;
    // The pause of the cache read loop while the cache file changes under it.
    std::function<void(unsigned seconds)> sleep;
  };
  static Settings settings;

  static TnConfGuardPtr create(const Options& options = {});
  ~TnConfGuard();
  TnConfGuard(const TnConfGuard&) = delete;
  TnConfGuard& operator=(const TnConfGuard&) = delete;

  // A new map with the pairs of data, else of cache; null when there is neither.
  MapPtr config_copy() const;
  // Only for a locking guard of this process that holds a lock: closes handle and lock,
  // rewriting the cache on the way (_update_cache).
  void release_lock();
  // Reads the file into data (locked for a root guard). Raises for a re-entrant load and for an
  // unreadable file other than a missing one.
  void load_tnconf_file();

  // --- the companion module's operations (TnConfGuard/CORE) ---------------------------------
  void set(std::string_view key, Value value);
  // The keys of the defaults that the configuration lacks.
  List find_missing_keys();
  // 1 when every key holds a valid value (invalid ones are set back to their defaults).
  int validate_keys();
  // Saves when something changed; 1.
  int notify_and_save_if_changed();
  int log_missing_values();
  int notify_missing_file();
  // Replaces the held file by one with data's values (a new file beside it with the old owner
  // and mode, flushed, renamed over the name; fh then holds the new file, still locked). Lines
  // whose values stay are kept as they are, comments and order included; a changed key is
  // rewritten where it stands, added keys follow at the end. False without a held handle, or
  // when the replacement failed (warned with its error; the old file is then untouched).
  bool save();
  // Forgets the changes and releases the lock.
  void abort();
  // Writes the JSON cache so that the validity rule accepts it.
  bool _update_cache();
  // The server's locale from the configuration (server_locale, else "en").
  std::string _server_locale();

  std::string path;
  pid_t pid = 0;
  bool use_lock = false;
  bool loadtnconf = false;
  bool no_validate = false;
  MapPtr cache;
  bool cache_is_valid = false;
  MapPtr data;
  bool is_missing = false;
  bool rw = false;
  HandlePtr fh;
  SafeFile::LockResult lock;
  bool is_locked = false;
  // The companion's state: whether data changed since the load, and the keys it added.
  int changed = 0;
  Map added_keys;

 private:
  TnConfGuard() = default;
};

namespace TnConfGuardState {
// The last valid configuration, the configuration file time it belongs to (0: none), the
// re-entrance guard of a file load and the configuration shared by every reader.
extern MapPtr MEM_CACHE;
extern time_t MEM_CACHE_TAVRIN_CONFIG_MTIME;
extern bool IN_LOAD;
extern MapPtr SHARED;
}  // namespace TnConfGuardState

namespace TnConfGuardFns {
// (map or null, valid): the memory cache when it belongs to the file's current time, else the
// JSON cache read while it stays unchanged.
std::pair<MapPtr, bool> get_cache();
// Empties the memory cache (and the shared configuration).
void clearcache();
// 1 exactly when both times are non-zero and the cache's is the configuration's plus one; a
// time of 0 is read from its file first.
int _cache_is_valid(time_t config_mtime = 0, time_t cache_mtime = 0);
}  // namespace TnConfGuardFns

}  // namespace Tavrin::Config
