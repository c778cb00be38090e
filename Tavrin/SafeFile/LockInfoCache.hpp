// Tavrin::SafeFile::LockInfoCache: the contents of one lock file, read at most once for each
// (inode, modification time) that the lock file had.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Tavrin::SafeFile {

class LockInfoCache {
 public:
  struct Info {
    std::string pid;  // empty when the first line holds no digits
    std::string name;
    std::string rest;
  };
  explicit LockInfoCache(std::string lock_path) : path_(std::move(lock_path)) {}
  // The contents of the lock file with this identity, or nothing when the file could not be
  // read, was empty, or no longer has this identity.
  std::optional<Info> get(ino_t ino, const timespec& mtime);

 private:
  std::string path_;
  std::map<std::pair<ino_t, std::pair<time_t, long>>, Info> seen_;
};

}  // namespace Tavrin::SafeFile
