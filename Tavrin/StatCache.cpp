#include "Tavrin/StatCache.hpp"

#include <sys/stat.h>

#include <map>
#include <string>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::StatCache {

Settings settings;

namespace {

struct Entry {
  timespec mtime{};
  std::int64_t size = 0;
  timespec ctime{};
};

std::map<std::string, Entry, std::less<>> cache;
ProcessStateRegistrar reg("Tavrin::StatCache", [] { cache.clear(); });

const Entry& entry(std::string_view path) {
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  ErrnoGuard keep;
  Entry e;
  std::string p(path);
  struct stat st {};
  bool ok = p.find('\0') == std::string::npos &&
            ((settings.USE_LSTAT && ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ||
             ::stat(p.c_str(), &st) == 0);
  if (ok) e = {st.st_mtim, st.st_size, st.st_ctim};
  return cache.emplace(std::move(p), e).first->second;
}

}  // namespace

std::int64_t cachedmtime(std::string_view path) {
  return entry(path).mtime.tv_sec;
}

std::pair<std::int64_t, std::int64_t> cachedmtime_size(std::string_view path) {
  const Entry& e = entry(path);
  return {e.mtime.tv_sec, e.size};
}

std::pair<std::int64_t, std::int64_t> cachedmtime_ctime(std::string_view path) {
  const Entry& e = entry(path);
  return {e.mtime.tv_sec, e.ctime.tv_sec};
}

std::pair<timespec, timespec> cachedmtime_ctime_ns(std::string_view path) {
  const Entry& e = entry(path);
  return {e.mtime, e.ctime};
}

int clearcache() {
  cache.clear();
  return 1;
}

void StatCache_init() {}

}  // namespace Tavrin::StatCache
