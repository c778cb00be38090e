#include "Tavrin/Config/LoadTnConf.hpp"

#include "Tavrin/Config/TnConfGuard.hpp"

namespace Tavrin::Config::LoadTnConf {

namespace {

bool memory_only() {
  const Value& m = TnConfGuard::settings.memory_only;
  return m.is_map() || truthy(m);
}

// The guard's configuration; it becomes the one the process shares.
MapPtr load_shared() {
  using namespace TnConfGuardState;
  if (!memory_only() && MEM_CACHE_TAVRIN_CONFIG_MTIME) {
    auto [map, valid] = TnConfGuardFns::get_cache();
    if (valid && map) return SHARED = map;
  }
  auto guard = TnConfGuard::create({.loadtnconf = true});
  MapPtr map = guard->data ? guard->data : guard->cache ? guard->cache : std::make_shared<Map>();
  if (!memory_only()) SHARED = map;
  return map;
}

}  // namespace

MapPtr loadtnconf_not_copy() {
  if (!memory_only() && TnConfGuardState::SHARED) return TnConfGuardState::SHARED;
  return load_shared();
}

MapPtr loadtnconf() {
  return std::make_shared<Map>(*loadtnconf_not_copy());
}

}  // namespace Tavrin::Config::LoadTnConf
