#include "Tavrin/Time/Local.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Time::Local {

Settings settings;

namespace {

struct Cache {
  std::optional<std::string> server_offset_string;
  std::optional<long> offset_seconds;
  struct Stamp {
    time_t when;
    std::string delimiter;
    std::string text;
  };
  std::optional<Stamp> localtimecache;
  std::optional<std::string> zone_fingerprint;  // survives clear(): it is what detects the change
  void clear() {
    server_offset_string.reset();
    offset_seconds.reset();
    localtimecache.reset();
  }
};
Cache cache;
ProcessStateRegistrar reg("Tavrin::Time::Local", [] {
  cache.clear();
  cache.zone_fingerprint.reset();
});

// The zone link's target, or the zone file's modification time when it is not a link.
std::optional<std::string> read_zone_fingerprint() {
  std::string path = Paths::rooted(settings.ETC_LOCALTIME);
  char target[4096];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n >= 0) return std::string(target, static_cast<std::size_t>(n));
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return "mtime:" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  return std::nullopt;
}

void check_zone_change() {
  auto now_print = read_zone_fingerprint();
  if (!now_print) return;
  if (!cache.zone_fingerprint) {
    cache.zone_fingerprint = now_print;
    return;
  }
  if (*now_print != *cache.zone_fingerprint) {
    cache.clear();
    cache.zone_fingerprint = now_print;
    ::tzset();  // localtime_r does not re-read the zone by itself
  }
}

// The calendar fields of a time, local or UTC. A time whose year does not fit them raises.
struct tm break_down(time_t t, bool local) {
  struct tm fields {};
  if (!(local ? ::localtime_r(&t, &fields) : ::gmtime_r(&t, &fields))) {
    const int err = errno;
    throw_exception<Exceptions::InvalidParameter>("The time [_1] lies outside the range of calendar dates.",
                                                  {Value(static_cast<long long>(t))}, {{"error", err}});
  }
  return fields;
}

std::string compute_offset(std::optional<time_t> when) {
  struct tm local {
  }, utc{};
  for (;;) {
    time_t second = now();
    time_t t = when ? *when : second;
    local = break_down(t, true);
    utc = break_down(t, false);
    if (when || now() == second) break;
  }
  int day_shift;
  if (local.tm_year == utc.tm_year)
    day_shift = local.tm_yday < utc.tm_yday ? -1 : local.tm_yday > utc.tm_yday ? 1 : 0;
  else
    day_shift = local.tm_year < utc.tm_year ? -1 : 1;
  long minutes = (local.tm_hour * 60L + local.tm_min) - (utc.tm_hour * 60L + utc.tm_min) + 1440L * day_shift;
  return offset_minutes_to_string(minutes);
}

}  // namespace

std::string offset_minutes_to_string(long minutes) {
  long a = minutes < 0 ? -minutes : minutes;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%02ld%02ld", minutes < 0 ? '-' : '+', a / 60, a % 60);
  return buf;
}

long offset_string_to_seconds(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (text.size() < i + 4) return 0;
  for (std::size_t k = i; k < i + 4; ++k)
    if (text[k] < '0' || text[k] > '9') return 0;
  long h = (text[i] - '0') * 10 + (text[i + 1] - '0');
  long m = (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
  long s = h * 3600 + m * 60;
  return negative ? -s : s;
}

std::string get_server_offset_as_offset_string(std::optional<time_t> when) {
  ErrnoGuard keep;
  if (!when) check_zone_change();
  if (when) return compute_offset(when);
  if (!cache.server_offset_string) cache.server_offset_string = compute_offset(std::nullopt);
  return *cache.server_offset_string;
}

long get_server_offset_in_seconds() {
  if (!cache.offset_seconds)
    cache.offset_seconds = offset_string_to_seconds(get_server_offset_as_offset_string());
  return *cache.offset_seconds;
}

std::string localtime2timestamp(std::optional<time_t> when, const std::string& delimiter) {
  ErrnoGuard keep;
  time_t t = when ? *when : now();
  if (cache.localtimecache && cache.localtimecache->when == t && cache.localtimecache->delimiter == delimiter)
    return cache.localtimecache->text;
  std::string offset = get_server_offset_as_offset_string(t);
  const struct tm local = break_down(t, true);
  char date[32], clock[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  std::string text = std::string(date) + delimiter + clock + " " + offset;
  cache.localtimecache = Cache::Stamp{t, delimiter, text};
  return text;
}

void clear_caches() {
  cache.clear();
}

}  // namespace Tavrin::Time::Local
