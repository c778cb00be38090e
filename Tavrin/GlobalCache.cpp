/*
 * Answers lookups of command output, file contents and plain data from JSON files, one per cache
 * name. Every lookup goes through get(), which parses a file once and keeps it in a process-wide
 * map until clearcache; later changes on disk go unnoticed until then. The modification time of
 * the JSON file stands for the age of all its entries. When an entry is missing or not new enough,
 * the command and file lookups fall back to CachedCommand or LoadFile, while data returns an empty
 * value.
 */
#include "Tavrin/GlobalCache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "Tavrin/CachedCommand.hpp"
#include "Tavrin/Config/Username.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/JSON/FailOK.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/StatCache.hpp"

namespace Tavrin::GlobalCache {

Settings settings;

namespace {

struct Loaded {
  Value data;                   // the parsed object, or an empty map
  std::optional<double> mtime;  // set only when the file held an object
};
// Map nodes do not move on insertion, so the pointers get() hands out stay valid until clearcache.
std::map<std::string, Loaded, std::less<>> caches;
ProcessStateRegistrar registrar("Tavrin::GlobalCache", [] { clearcache(); });

double seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The loaded cache, reading it on first use; null when its file could not be opened (tried
// again next time).
const Loaded* get(std::string_view name) {
  if (auto it = caches.find(name); it != caches.end()) return &it->second;
  auto file = cache_file(name);
  if (!file) return nullptr;
  ErrnoGuard keep_errno;
  int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  Handle fh(fd, *file);
  struct stat st;
  // Taking the time from the open descriptor ties it to the file being parsed, even if another
  // file is renamed over the path meanwhile.
  bool have_time = ::fstat(fd, &st) == 0;
  Value parsed = JSON::FailOK::LoadFile(fh, *file);
  Loaded l;
  if (parsed.is_map() && have_time) {
    l.data = parsed;
    l.mtime = seconds(st.st_mtim);
  } else {
    // Content that is not an object is remembered too, so it is not parsed again. The empty map
    // keeps as_map() in entry() valid, and the unset mtime makes the lookups skip this cache.
    l.data = Value::map();
  }
  return &caches.emplace(std::string(name), std::move(l)).first->second;
}

// The entry of a section, or null.
const Value* entry(const Loaded& l, std::string_view section, std::string_view key) {
  const Value* s = l.data.as_map().find(section);
  if (!s || !s->is_map()) return nullptr;
  return s->as_map().find(key);
}

}  // namespace

std::string default_product_dir(std::optional<std::string> dir) {
  // A folder given here stays in force for later calls, but caches already loaded under the old
  // one remain until clearcache.
  if (dir) settings.PRODUCT_CONF_DIR = std::move(*dir);
  return settings.PRODUCT_CONF_DIR ? *settings.PRODUCT_CONF_DIR : Paths::rooted("/var/tavrin");
}

std::optional<std::string> cache_file(std::string_view name) {
  // A rejected name yields no path, which get() turns into null, so the lookup goes on as if there
  // were no cache.
  if (!Config::Username::is_valid(name)) return std::nullopt;
  return default_product_dir() + "/global_cache/" + std::string(name) + ".json";
}

std::string _command_key(std::string_view program, const std::vector<std::string>& args) {
  std::string key(program);
  for (const auto& a : args) key += " " + a;
  return key;
}

Value data(std::string_view name, std::string_view key, double min_time) {
  const Loaded* l = get(name);
  // The limit is exclusive: a cache written exactly at min_time counts as too old.
  if (!l || !l->mtime || *l->mtime <= min_time) return Value();
  const Value* v = entry(*l, "data", key);
  return v ? *v : Value();
}

std::optional<std::string> cachedcommand(std::string_view name, std::string_view program,
                                         const std::vector<std::string>& args) {
  if (const Loaded* l = get(name); l && l->mtime) {
    if (const Value* v = entry(*l, "command", _command_key(program, args))) {
      auto [mtime, ctime] = StatCache::cachedmtime_ctime_ns(program);
      // The cache must be strictly newer than both times of the program. ctime catches a program
      // put in place with an old mtime: with the cache at 1000, mtime 900 and ctime 1100, the
      // command is not answered from here.
      if (*l->mtime > seconds(mtime) && *l->mtime > seconds(ctime)) return to_text(*v);
    }
  }
  return CachedCommand::cachedcommand(program, args);
}

std::optional<std::string> cachedmcommand(std::string_view name, double max_age, std::string_view program,
                                          const std::vector<std::string>& args) {
  if (const Loaded* l = get(name); l && l->mtime) {
    if (const Value* v = entry(*l, "command", _command_key(program, args))) {
      // Only age counts here, not the program's own times. With mtime 1000 and max_age 60 the
      // entry serves until just before 1060.
      if (*l->mtime + max_age > seconds(seams.realtime())) return to_text(*v);
    }
  }
  return CachedCommand::cachedmcommand(max_age, program, args);
}

Value loadfile(std::string_view name, std::string_view path, std::optional<double> file_time) {
  if (const Loaded* l = get(name); l && l->mtime) {
    if (const Value* v = entry(*l, "file", path)) {
      // Stays 0 when stat fails, so a cached copy is still returned for a path that cannot be
      // examined. A caller that passes file_time saves the stat.
      double t = 0;
      if (file_time) {
        t = *file_time;
      } else {
        ErrnoGuard keep_errno;
        struct stat st;
        if (::stat(std::string(path).c_str(), &st) == 0) t = seconds(st.st_mtim);
      }
      if (*l->mtime > t) return *v;
    }
  }
  return LoadFile::loadfile(path);
}

std::optional<double> get_cache_mtime(std::string_view name) {
  // Empty both when the file could not be opened and when it held no object.
  const Loaded* l = get(name);
  if (!l) return std::nullopt;
  return l->mtime;
}

void clearcache() {
  caches.clear();
}

}  // namespace Tavrin::GlobalCache
