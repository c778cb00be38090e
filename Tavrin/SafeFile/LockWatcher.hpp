// Tavrin::SafeFile::LockWatcher: the state of one lock file as last loaded from disk.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <string>

namespace Tavrin::SafeFile {

class LockWatcher {
 public:
  explicit LockWatcher(std::string lock_path);
  // Loads the lock file's status again; changed() tells whether it differs from the last load.
  void reload_from_disk();

  // 0 when there is no lock file.
  ino_t inode() const { return ino_; }
  dev_t dev() const { return dev_; }
  time_t mtime() const { return mtime_.tv_sec; }
  const timespec& mtime_ts() const { return mtime_; }
  off_t size() const { return size_; }
  uid_t uid() const { return uid_; }
  bool changed() const { return changed_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  timespec mtime_{};
  off_t size_ = 0;
  uid_t uid_ = 0;
  bool changed_ = false;
};

}  // namespace Tavrin::SafeFile
