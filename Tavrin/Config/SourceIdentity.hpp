// Tavrin::Config::SourceIdentity: which file a cache was made from. A cache records the identity
// of its source file as it was read (device, inode, size, modification time to the nanosecond)
// and counts only while the file at the source's path still has that identity: a date alone
// cannot tell a cache made from the old contents, written after the file was replaced, from one
// made from the new.
//
//   auto id = SourceIdentity::of_fd(fd);   // before the file is read
//   cache.set(SourceIdentity::KEY, SourceIdentity::to_value(id));
//   ...
//   if (SourceIdentity::matches(cached[SourceIdentity::KEY], SourceIdentity::of_path(path))) use(cached);
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <optional>
#include <string>

#include "Tavrin/Value.hpp"

namespace Tavrin::Config::SourceIdentity {

// The cache key under which a cache keeps its sources' identities.
inline constexpr const char* KEY = "__CACHE_SOURCE";

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
};

// The identity of a file status; of the open file, or of the file at path (followed): nothing
// when there is none.
Identity of_stat(const struct stat& st);
std::optional<Identity> of_fd(int fd);
std::optional<Identity> of_path(const std::string& path);

// As a map of whole numbers, for a JSON cache; undefined for no file.
Value to_value(const std::optional<Identity>& id);
// Whether a recorded identity (to_value's form) is id. A record of no file matches only no file;
// anything else that is not such a record matches nothing.
bool matches(const Value& recorded, const std::optional<Identity>& id);

}  // namespace Tavrin::Config::SourceIdentity
