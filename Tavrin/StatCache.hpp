// Tavrin::StatCache: modification times and sizes of paths, looked up once per process.
//
// The first request for a path records its times and size; later requests answer from the
// record, also when the file changed meanwhile, until clearcache(). A missing path records
// zeros. Tavrin::reset_process_state() clears the cache.
#pragma once

#include <time.h>

#include <cstdint>
#include <string_view>
#include <utility>

namespace Tavrin::StatCache {

struct Settings {
  // When true, a symbolic link's own times and size are recorded.
  bool USE_LSTAT = false;
};
extern Settings settings;

std::int64_t cachedmtime(std::string_view path);
// (modification time, size)
std::pair<std::int64_t, std::int64_t> cachedmtime_size(std::string_view path);
// (modification time, change time)
std::pair<std::int64_t, std::int64_t> cachedmtime_ctime(std::string_view path);
// The same to the nanosecond, for comparing with a file time of that precision: a program
// replaced within the second a cache was written is then seen to be newer.
std::pair<timespec, timespec> cachedmtime_ctime_ns(std::string_view path);
// Empties the cache; 1.
int clearcache();
// Nothing to prepare; kept for callers that call it.
void StatCache_init();

}  // namespace Tavrin::StatCache
