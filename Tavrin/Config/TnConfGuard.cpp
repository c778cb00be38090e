#include "Tavrin/Config/TnConfGuard.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Carp.hpp"
#include "Tavrin/Config/LoadConfig.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Destruct.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Config {

namespace TnConfGuardState {
MapPtr MEM_CACHE;
time_t MEM_CACHE_TAVRIN_CONFIG_MTIME = 0;
bool IN_LOAD = false;
MapPtr SHARED;
}  // namespace TnConfGuardState

using namespace TnConfGuardState;

TnConfGuard::Settings TnConfGuard::settings{
    .memory_only = Value(),
    .is_daemon = false,
    .sleep = [](unsigned seconds) { ::sleep(seconds); },
};

namespace {

ProcessStateRegistrar reg("Tavrin::Config::TnConfGuard memory cache", [] { TnConfGuardFns::clearcache(); });

time_t mtime_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

bool verbose() {
  return to_number(Debug::settings.level) >= 5;
}

// The cache file's map, or null when it cannot be read as a JSON object.
MapPtr read_cache_file(const std::string& file) {
  try {
    Value v = JSON::LoadFile(std::string_view(file));
    if (v.is_map()) return v.map_ptr();
  } catch (const std::exception&) {
  }
  return nullptr;
}

// Resets the re-entrance flag when a load ends, also by an exception.
struct LoadScope {
  LoadScope() { IN_LOAD = true; }
  ~LoadScope() { IN_LOAD = false; }
};

}  // namespace

namespace TnConfGuardFns {

int _cache_is_valid(time_t config_mtime, time_t cache_mtime) {
  if (!config_mtime) config_mtime = mtime_of(ConfigFiles::tavrin_config_file());
  if (!cache_mtime) cache_mtime = mtime_of(ConfigFiles::tavrin_config_cache_file());
  if (!config_mtime || !cache_mtime) return 0;
  return config_mtime + 1 == cache_mtime ? 1 : 0;
}

std::pair<MapPtr, bool> get_cache() {
  time_t t = mtime_of(ConfigFiles::tavrin_config_file());
  if (verbose()) Debug::log_info("The server configuration's time is " + std::to_string(t) + ".");
  if (MEM_CACHE && t && t == MEM_CACHE_TAVRIN_CONFIG_MTIME) return {MEM_CACHE, true};
  MEM_CACHE.reset();
  MEM_CACHE_TAVRIN_CONFIG_MTIME = 0;
  std::string file = ConfigFiles::tavrin_config_cache_file();
  if (::access(file.c_str(), F_OK) != 0) return {nullptr, false};
  // A writer may replace the cache while it is read: read again until its time holds still.
  time_t before = mtime_of(file);
  time_t after = 0;
  MapPtr map;
  for (int round = 0; round < 10; ++round) {
    map = read_cache_file(file);
    after = mtime_of(file);
    if (after == before) break;
    if (verbose()) Debug::log_info("The server configuration cache changed while it was read.");
    TnConfGuard::settings.sleep(1);
    before = after;
  }
  if (!map || map->empty()) return {nullptr, false};
  if (_cache_is_valid(t, after)) {
    MEM_CACHE = map;
    MEM_CACHE_TAVRIN_CONFIG_MTIME = t;
    return {map, true};
  }
  return {map, false};
}

void clearcache() {
  MEM_CACHE.reset();
  MEM_CACHE_TAVRIN_CONFIG_MTIME = 0;
  SHARED.reset();
}

}  // namespace TnConfGuardFns

TnConfGuardPtr TnConfGuard::create(const Options& options) {
  std::shared_ptr<TnConfGuard> g(new TnConfGuard());
  g->path = options.path ? *options.path : ConfigFiles::tavrin_config_file();
  g->pid = seams.getpid();
  g->use_lock = options.use_lock ? *options.use_lock : seams.geteuid() == 0;
  g->loadtnconf = options.loadtnconf;
  g->no_validate = options.no_validate;
  if (truthy(settings.memory_only) || settings.memory_only.is_map()) {
    g->data = settings.memory_only.is_map() ? settings.memory_only.map_ptr() : std::make_shared<Map>();
    return g;
  }
  std::tie(g->cache, g->cache_is_valid) = TnConfGuardFns::get_cache();
  if (g->loadtnconf && g->cache_is_valid) return g;
  g->load_tnconf_file();
  if (!settings.is_daemon && !g->no_validate && g->use_lock) {
    g->find_missing_keys();
    g->validate_keys();
    g->notify_and_save_if_changed();
  }
  return g;
}

TnConfGuard::~TnConfGuard() {
  if (seams.geteuid() != 0 || truthy(settings.memory_only) || settings.memory_only.is_map()) return;
  if (!is_locked || Destruct::in_dangerous_global_destruction()) return;
  try {
    release_lock();
  } catch (...) {
  }
}

MapPtr TnConfGuard::config_copy() const {
  const MapPtr& from = data ? data : cache;
  return from ? std::make_shared<Map>(*from) : nullptr;
}

void TnConfGuard::release_lock() {
  if (!use_lock || pid != seams.getpid() || !is_locked || !fh) return;
  SafeFile::safeclose(*fh, lock, [this] { _update_cache(); });
  fh.reset();
  lock = SafeFile::LockResult();
  is_locked = false;
}

void TnConfGuard::load_tnconf_file() {
  if (IN_LOAD) throw_raw<Exceptions::Generic>(Carp::safe_longmess("Re-entrant config load"));
  LoadScope scope;
  is_missing = ::access(path.c_str(), F_OK) != 0;
  if (is_missing && !use_lock) return;
  if (is_missing) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (::fchown(fd, 0, 0) != 0)
        Debug::log_warn("The system failed to give “" + path + "” to root: " + errno_text(errno));
      ::fchmod(fd, 0644);
      ::close(fd);
    }
  }
  rw = use_lock && !cache_is_valid;
  Map opts{{"keep_locked_open", Value(use_lock ? 1 : 0)},
           {"rw", Value(rw ? 1 : 0)},
           {"allow_undef_values", Value(1)},
           {"skip_readable_check", Value(1)}};
  LoadConfig::Loaded loaded = LoadConfig::loadConfig(path, Value(std::make_shared<Map>()), Value(), Value(),
                                                     Value(), Value(), Value(opts));
  if (!loaded.conf && !loaded.fh && ::access(path.c_str(), F_OK) == 0) {
    std::string why = loaded.message.empty() ? std::string("it could not be read") : loaded.message;
    throw_raw<Exceptions::Generic>(
        Carp::safe_longmess("The system failed to load the configuration file “" + path + "”: " + why));
  }
  fh = loaded.fh;
  lock = loaded.lock;
  data = loaded.conf;
  if (use_lock && (!lock || !fh))
    Debug::log_warn("The system failed to lock the configuration file “" + path + "”.");
  is_locked = static_cast<bool>(lock) && fh != nullptr;
  if (!MEM_CACHE && data) MEM_CACHE = std::make_shared<Map>(*data);
}

}  // namespace Tavrin::Config
