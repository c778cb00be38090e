// Tavrin::CachedCommand::Valid: whether a command-output cache file may still be used.
#pragma once

#include <string>

namespace Tavrin::CachedCommand::Valid {

// Every field 0 or empty when the caller has no value.
struct Options {
  std::string datastore_file;       // the cache file
  double datastore_file_mtime = 0;  // its modification time, when the caller has it
  long long datastore_file_size = 0;
  std::string binary;          // the program whose output is cached (looked up along PATH)
  double ttl = 0;              // seconds
  double mtime = 0;            // modification time of the command's source data
  double min_expire_time = 0;  // seconds during which a fresh file is used whatever else
  double now = 0;              // the current time; 0: the clock
};

// 1 when the cache file may be used, else 0. A file dated in the future, older than the
// program or than its source, or past its ttl is not; a file younger than min_expire_time is.
int is_cache_valid(const Options& options);

}  // namespace Tavrin::CachedCommand::Valid
