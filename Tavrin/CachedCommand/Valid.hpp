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
// Nor is anything but a regular file at the name (a link, a FIFO, a device) when the status
// has to be read.
int is_cache_valid(const Options& options);

// Opens a cache file for reading: without blocking, without following a link at the name, and
// only when it is a regular file, since the data-store folder is the account's and anything may
// be planted there. The descriptor, or -1 with errno set (ELOOP for a link, EISDIR for a folder,
// LoadFile::AccountFile::NOT_REGULAR for a FIFO, a device or a socket).
int open_cache_file(const std::string& file);

}  // namespace Tavrin::CachedCommand::Valid
