#include "Tavrin/PwCache/Cache.hpp"

#include "Tavrin/ProcessState.hpp"

namespace Tavrin::PwCache::Cache {

namespace {

struct State {
  CacheMap entries;
  std::map<std::string, std::string, std::less<>> homedirs;
  bool safe = true;
  bool inited = false;
};
State state;

ProcessStateRegistrar registrar("Tavrin::PwCache::Cache", [] { clear(); });

}  // namespace

CacheMap& entries() {
  return state.entries;
}
std::map<std::string, std::string, std::less<>>& homedirs() {
  return state.homedirs;
}

void clear() {
  state.entries.clear();
  state.homedirs.clear();
  state.safe = true;
  state.inited = false;
}

void remove_key(std::string_view key) {
  if (auto it = state.entries.find(key); it != state.entries.end()) state.entries.erase(it);
}

void replace(CacheMap map) {
  state.entries = std::move(map);
}

int is_safe(std::optional<int> value) {
  if (value) state.safe = *value != 0;
  return state.safe ? 1 : 0;
}

void pwmksafecache() {
  if (state.safe) return;
  for (auto& [key, record] : state.entries) {
    if (record.contents) record.contents->passwd = std::string(PLACEHOLDER);
    record.with_shadow = false;
  }
  state.safe = true;
}

bool pwcache_inited() {
  return state.inited;
}
void set_pwcache_inited(bool value) {
  state.inited = value;
}

}  // namespace Tavrin::PwCache::Cache
