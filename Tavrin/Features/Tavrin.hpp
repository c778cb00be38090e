// Tavrin::Features::Tavrin: merges an account's feature lists (the default list, its own named
// list and the list for every account) into feature keys, with a JSON cache per combination of
// lists and a process memory cache. A cache file records the identity of every list it was
// merged from (device, inode, size, modification time to the nanosecond) and serves only while
// the lists still have them.
//
// Code in this namespace writes ::Tavrin for the product namespace.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tavrin/Config/SourceIdentity.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Features::Tavrin {

// The lists every account has.
inline constexpr const char* DEFAULT_LIST = "default";
inline constexpr const char* ALL_ACCOUNTS_LIST = "all_accounts";
// The merge rules: the adding rule sets only features that are on; the overriding rule also
// switches features off.
inline constexpr const char* ADD = "add";
inline constexpr const char* OVERRIDE = "override";
// The words of now(): fix the reference time at the current time, or clear it.
inline constexpr const char* NOW_FIX = "fix";
inline constexpr const char* NOW_CLEAR = "clear";
// Cache file name parts.
inline constexpr const char* CACHE_PREFIX = "featurelists_";
inline constexpr const char* CACHE_SEPARATOR = ",";
inline constexpr const char* CACHE_TEAM_PART = "-team-of-";

struct FileEntry {
  std::string file;                     // list name
  std::string logic;                    // ADD or OVERRIDE
  std::vector<std::string> skip_names;  // names for which the entry is skipped
  time_t mtime = 0;
  // The list file's identity when the newest time was computed (before the list is read).
  std::optional<::Tavrin::Config::SourceIdentity::Identity> identity;
};
using FileList = std::vector<FileEntry>;

// Fills target with the merged feature keys; the newest time among the lists.
time_t augment_hashref_with_features(const std::optional<std::string>& featurelist, Map& target,
                                     std::optional<time_t> now = std::nullopt);
FileList fetch_feature_file_list_from_featurelist(const std::optional<std::string>& featurelist);
// The same for the record's FEATURELIST.
FileList fetch_feature_file_list(const Map& record);
// (cache path, newest time); fills each entry's mtime.
std::pair<std::string, time_t> calculate_cache_file_name_and_maxmtime(FileList& file_list);
// The identities of the lists (filled by calculate_cache_file_name_and_maxmtime) that a cache
// file records under SourceIdentity::KEY: a map of list name to identity. A cache file serves
// only while every list still has the identity it records.
Value cache_sources(const FileList& file_list);
// Merges the lists into target and cache; 1.
int populate(const FileList& file_list, Map& target, Map& cache);
// The reference time: NOW_FIX fixes it at the current time, NOW_CLEAR clears it, a number sets
// it; returns the fixed time, else the current time.
time_t now(const Value& value = Value());
// Empties both memory caches; 1.
int clear_memory_cache();

struct Settings {
  // Called after the lists were merged and before the cache is written (where a change of a
  // list would make a cache of its old contents).
  std::function<void()> before_cache_write;
};
extern Settings settings;

}  // namespace Tavrin::Features::Tavrin
