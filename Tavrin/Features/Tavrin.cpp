/*
 * Merges a user's feature lists into a map and keeps the result in process memory and in a cache
 * file. augment_hashref_with_features drives it: it finds the lists and the cache path once per
 * list name and team, then takes the features from memory, else from a cache file that passes the
 * time and identity checks, else from populate, which reads the lists.
 * calculate_cache_file_name_and_maxmtime must run before the cache is checked or written, since it
 * fills in the identities both steps use. List times are kept until clear_memory_cache, so the
 * lists are not examined again before that.
 */
#include "Tavrin/Features/Tavrin.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "Tavrin/AdminBin/Call.hpp"
#include "Tavrin/Config/Username.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Features/Load.hpp"
#include "Tavrin/Features/Utils.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/MK.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Team/Config.hpp"
#include "Tavrin/Team/Features.hpp"

namespace Tavrin::Features::Tavrin {

namespace T = ::Tavrin;
namespace SI = T::Config::SourceIdentity;

Settings settings;

namespace {

struct FileListMemo {
  FileList file_list;
  std::string cache_path;
  time_t maxmtime = 0;
};
struct CacheMemo {
  // The newest list time at the merge, not the time of the cache file.
  time_t mtime = 0;
  T::Map cache;
};
std::map<std::string, FileListMemo> FEATURE_FILE_LIST_MEMORY_CACHE;
std::map<std::string, CacheMemo> FEATURE_MEMORY_CACHE;
std::optional<time_t> fixed_now;

T::ProcessStateRegistrar reg("Tavrin::Features::Tavrin memory caches", [] {
  clear_memory_cache();
  fixed_now.reset();
});

// The team owner and user of the process (both valid account names), or nothing.
std::optional<std::pair<std::string, std::string>> team() {
  const char* user = std::getenv("TEAM_USER");
  const char* owner = std::getenv("TEAM_OWNER");
  if (!user || !owner || !*user || !*owner) return std::nullopt;
  // Both names become part of the cache file name, so other strings are turned away here.
  if (!T::Config::Username::is_valid(user) || !T::Config::Username::is_valid(owner)) {
    T::Debug::log_warn(
        "The team user or owner in the environment is not a valid account name; team limits are not "
        "applied.");
    return std::nullopt;
  }
  return std::make_pair(std::string(owner), std::string(user));
}

time_t mtime_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// The cache name, the recorded sources, their check and the merge all apply this test and must
// agree on it.
bool skipped(const FileEntry& e, const std::string& name) {
  return std::find(e.skip_names.begin(), e.skip_names.end(), name) != e.skip_names.end();
}

// The cached map when it was merged from the lists as they are now, without its record of them.
std::optional<T::Map> cached_for(const T::Value& cached, const FileList& file_list) {
  if (!cached.is_map()) return std::nullopt;
  T::Map m = cached.as_map();
  const T::Value* recorded = m.find(SI::KEY);
  if (!recorded || !recorded->is_map()) return std::nullopt;
  for (const auto& e : file_list) {
    if (skipped(e, e.file)) continue;
    const T::Value* one = recorded->find(e.file);
    if (!one || !SI::matches(*one, e.identity)) return std::nullopt;
  }
  m.erase(SI::KEY);
  return m;
}

void copy_into(T::Map& target, const T::Map& cached) {
  if (target.empty()) {
    target = cached;
    return;
  }
  for (const auto& [k, v] : cached) target.set(k, v);
}

void write_cache(const std::string& path, const T::Map& cache, const T::Map& target) {
  if (T::seams.geteuid() == 0) {
    std::string dir = T::ConfigFiles::features_cache_dir();
    if (::access(dir.c_str(), F_OK) != 0) T::SafeDir::MK::safemkdir(dir, T::Value(0755));
    try {
      T::FileUtils::Write::overwrite(path, T::JSON::Dump(T::Value(cache)), 0644);
    } catch (const std::exception& e) {
      T::Debug::log_warn("The system failed to write the feature cache “" + path + "”: " + T::get_string(e));
    }
    return;
  }
  // Holds back only the request to the service; a root process has already written and returned
  // above.
  if (const T::Value* s = target.find("SUSPENDED"); s && T::truthy(*s)) return;
  if (!T::AdminBin::Call::call("admin", "feature", "WRITE_FEATURE_CACHE",
                               T::List{T::Value(path), T::Value(cache)}))
    T::Debug::log_warn("The system could not ask for the feature cache “" + path + "” to be written.");
}

}  // namespace

time_t now(const T::Value& value) {
  // An undefined value only reads the clock. Any other fixes or frees it for later calls as well.
  if (!value.is_undef()) {
    std::string word = T::to_text(value);
    if (word == NOW_FIX)
      fixed_now = T::now();
    else if (word == NOW_CLEAR)
      fixed_now.reset();
    else
      fixed_now = static_cast<time_t>(T::to_number(value));
  }
  return fixed_now ? *fixed_now : T::now();
}

// A time fixed through now() stays in force.
int clear_memory_cache() {
  FEATURE_FILE_LIST_MEMORY_CACHE.clear();
  FEATURE_MEMORY_CACHE.clear();
  return 1;
}

FileList fetch_feature_file_list_from_featurelist(const std::optional<std::string>& featurelist) {
  if (featurelist && !featurelist->empty())
    return {FileEntry{DEFAULT_LIST, ADD, {}, 0},
            FileEntry{*featurelist, OVERRIDE, {DEFAULT_LIST, ALL_ACCOUNTS_LIST}, 0},
            FileEntry{ALL_ACCOUNTS_LIST, ADD, {}, 0}};
  return {FileEntry{DEFAULT_LIST, ADD, {}, 0}, FileEntry{ALL_ACCOUNTS_LIST, ADD, {}, 0}};
}

FileList fetch_feature_file_list(const T::Map& record) {
  const T::Value* v = record.find("FEATURELIST");
  return fetch_feature_file_list_from_featurelist(v && !v->is_undef() ? std::optional(T::to_text(*v))
                                                                      : std::nullopt);
}

std::pair<std::string, time_t> calculate_cache_file_name_and_maxmtime(FileList& file_list) {
  time_t reference = now();
  time_t maxmtime = 0;
  std::string names;
  for (auto& e : file_list) {
    if (skipped(e, e.file)) continue;
    std::string file;
    try {
      file = Load::featurelist_file(e.file);
    } catch (const std::exception&) {
      continue;  // a name that can name no file adds nothing
    }
    e.identity = SI::of_path(file);
    e.mtime = e.identity ? e.identity->mtime.tv_sec : 0;
    // A missing list stays out of the name and the maximum, but cache_sources still gives it an
    // entry, which cached_for requires.
    if (!e.mtime) continue;
    names += (names.empty() ? "" : CACHE_SEPARATOR) + e.file;
    // A time not yet reached would make every cache look stale: with lists at 100 and 300 and a
    // reference of 200, the maximum is 100, and a cache from 150 can still be used.
    if (e.mtime > maxmtime && e.mtime < reference) maxmtime = e.mtime;
  }
  std::string name = CACHE_PREFIX + names;
  if (auto t = team()) {
    // Team limits change the merged result, so each team user gets a separate cache file.
    name += CACHE_TEAM_PART + t->first + "_" + t->second;
    time_t team_mtime = T::Team::Features::get_max_team_feature_mtime(t->first, t->second);
    if (team_mtime > maxmtime && team_mtime < reference) maxmtime = team_mtime;
  }
  return {T::ConfigFiles::features_cache_dir() + "/" + name, maxmtime};
}

T::Value cache_sources(const FileList& file_list) {
  T::Map sources;
  for (const auto& e : file_list)
    if (!skipped(e, e.file)) sources.set(e.file, SI::to_value(e.identity));
  return T::Value(std::move(sources));
}

int populate(const FileList& file_list, T::Map& target, T::Map& cache) {
  auto t = team();
  for (const auto& e : file_list) {
    if (skipped(e, e.file)) continue;
    T::MapPtr list;
    try {
      list = Load::load_featurelist(e.file);
    } catch (const std::exception& ex) {
      T::Debug::log_warn(T::get_string(ex));
      continue;
    }
    if (t) list = T::Team::Features::load_team_feature_list(list, t->first, t->second);
    if (!list) continue;
    for (const auto& [feature, value] : *list) {
      std::string key = Utils::_make_feature_key(feature);
      std::string text = value.is_undef() ? "" : T::to_text(value);
      // An override keeps an off value too, not deleted, so that it switches off what an
      // earlier list switched on.
      if (e.logic == OVERRIDE || (text != Utils::OFF && !text.empty())) {
        // The target may hold the caller's own keys, so the cache is collected apart from it.
        target.set(key, value);
        cache.set(key, value);
      }
    }
  }
  return 1;
}

// List values overwrite keys already in the target; a caller whose own keys must win sets them
// afterwards.
time_t augment_hashref_with_features(const std::optional<std::string>& featurelist, T::Map& target,
                                     std::optional<time_t> now_value) {
  time_t reference = now_value ? *now_value : now();
  std::string name = featurelist.value_or("");
  std::string key = name;
  auto t = team();
  if (t) key += "\n" + t->first + "\n" + t->second;

  auto memo = FEATURE_FILE_LIST_MEMORY_CACHE.find(key);
  if (memo == FEATURE_FILE_LIST_MEMORY_CACHE.end()) {
    FileListMemo m;
    m.file_list = fetch_feature_file_list_from_featurelist(featurelist);
    std::tie(m.cache_path, m.maxmtime) = calculate_cache_file_name_and_maxmtime(m.file_list);
    memo = FEATURE_FILE_LIST_MEMORY_CACHE.emplace(key, std::move(m)).first;
  }
  const std::string& cache_path = memo->second.cache_path;
  time_t maxmtime = memo->second.maxmtime;

  if (auto hit = FEATURE_MEMORY_CACHE.find(cache_path);
      hit != FEATURE_MEMORY_CACHE.end() && hit->second.mtime == maxmtime) {
    copy_into(target, hit->second.cache);
    return maxmtime;
  }
  time_t cache_mtime = mtime_of(cache_path);
  time_t team_config = t ? T::Team::Config::get_mtime_team_config(t->second, t->first) : 0;
  // Times are whole seconds, so a cache from the same second as the newest list may predate a
  // change to it and is merged anew. With a maximum of 100 and a reference of 110, a cache from
  // 101 to 109 passes, if it is also newer than the team configuration. A missing cache has time
  // 0.
  if (cache_mtime && cache_mtime > maxmtime && cache_mtime < reference && cache_mtime > team_config) {
    try {
      // The identities can catch what the times miss, such as a list replaced by an older file.
      if (auto cached = cached_for(T::JSON::LoadFile(std::string_view(cache_path)), memo->second.file_list)) {
        FEATURE_MEMORY_CACHE[cache_path] = CacheMemo{maxmtime, *cached};
        copy_into(target, *cached);
        return maxmtime;
      }
    } catch (const std::exception&) {
      // An unreadable cache is merged again below.
    }
  }
  T::Map cache;
  populate(memo->second.file_list, target, cache);
  // Stored even when empty, so lists without features are not merged again until the caches are
  // cleared.
  FEATURE_MEMORY_CACHE[cache_path] = CacheMemo{maxmtime, cache};
  if (settings.before_cache_write) settings.before_cache_write();
  if (!cache.empty()) {
    // A copy takes the sources key, so that the map in memory keeps features alone.
    T::Map with_sources = cache;
    with_sources.set(SI::KEY, cache_sources(memo->second.file_list));
    write_cache(cache_path, with_sources, target);
  }
  return maxmtime;
}

}  // namespace Tavrin::Features::Tavrin
