/*
 * Compares each stat of the lock path with the stored one, then stores it. A failed stat counts as
 * all zeros, so a vanished lock file shows as a change.
 */
#include "Tavrin/SafeFile/LockWatcher.hpp"

#include <sys/stat.h>

#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin::SafeFile {

LockWatcher::LockWatcher(std::string lock_path) : path_(std::move(lock_path)) {
  reload_from_disk();
  // The first load has no predecessor to differ from.
  changed_ = false;
}

void LockWatcher::reload_from_disk() {
  ErrnoGuard keep;
  struct stat st {};
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mt{};
  off_t size = 0;
  uid_t uid = 0;
  if (::stat(path_.c_str(), &st) == 0) {
    dev = st.st_dev;
    ino = st.st_ino;
    mt = st.st_mtim;
    size = st.st_size;
    uid = st.st_uid;
  }
  changed_ = dev != dev_ || ino != ino_ || mt.tv_sec != mtime_.tv_sec || mt.tv_nsec != mtime_.tv_nsec ||
             size != size_ || uid != uid_;
  dev_ = dev;
  ino_ = ino;
  mtime_ = mt;
  size_ = size;
  uid_ = uid;
}

}  // namespace Tavrin::SafeFile
