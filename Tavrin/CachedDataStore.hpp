// Tavrin::CachedDataStore: a YAML data file that is read far more often than written, with two
// caches: a JSON copy of the parsed data in a cache file beside it (faster to load than YAML)
// and a per-process memory cache keyed by the data file's path. A cache is used only while the
// data file is the very file it was made from (inode, size and modification time to the
// nanosecond). A locked load holds the data file open and locked until save() or abort().
// Writes never go through another user's link on the way to the store (FileUtils::Folder): a
// locked load creates, opens and locks the data file in the folder it walked to.
//
//   auto store = CachedDataStore::loaddatastore(path, CachedDataStore::LOCK);
//   store->data()["key"] = Value("value");
//   store->save();   // atomic rewrite, caches refreshed, lock released
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <time.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Tavrin/SafeFile.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin {

class CachedDataStore;
using CachedDataStorePtr = std::shared_ptr<CachedDataStore>;

struct DataStoreLoadOptions {
  bool enable_memory_cache = true;
  std::optional<mode_t> mode;
  bool donotlock = false;
};
// What savedatastore writes; the identity of the new file is recorded back into it.
struct DataStoreOptions {
  std::optional<Value> data;
  Handle* fh = nullptr;
  SafeFile::LockResult safefile_lock;
  // The folder that the lock file is in, when the load opened it (SafeFile::safeclose_at).
  int lock_dirfd = AT_FDCWD;
  std::optional<mode_t> mode;
  bool cache_file = true;
  bool enable_memory_cache = true;
  // Filled in by savedatastore.
  ino_t inode = 0;
  off_t size = 0;
  timespec mtime{};
  // Identity of the data file that this data was read from, when known.
  std::optional<timespec> previous_mtime;
};

class CachedDataStore {
 public:
  struct Settings {
    std::size_t MAX_CACHE_ELEMENTS = 32769;
    std::size_t MAX_CACHE_OBJECT_SIZE = 524288;
    // Text of the last failure to serialize data for a cache file (cleared by every cache write).
    std::string LAST_WRITE_CACHE_SERIALIZATION_ERROR;
  };
  static Settings settings;
  static constexpr int LOCK = 1;
  static constexpr const char* DATA_EXTENSION = ".yaml";
  static constexpr const char* CACHE_EXTENSION = ".cache";

  using LoadOptions = DataStoreLoadOptions;
  using StoreOptions = DataStoreOptions;

  // A store for the data file; null for an empty path or, without locking, a missing file.
  // `lock` decides when given; otherwise LoadOptions::donotlock or its absence both mean no lock.
  static CachedDataStorePtr loaddatastore(const std::string& path, std::optional<bool> lock = std::nullopt,
                                          Value* copy_into = nullptr, const LoadOptions& opts = {});
  // Writes the data atomically and refreshes the caches; then releases the handle and lock.
  // True when written and released; false (with a warning) when there is no data.
  static bool savedatastore(const std::string& path, StoreOptions& opts);

  // Writes this store's data and releases its lock. A store whose locked load fell back to a
  // read-only snapshot refuses (false, with a warning): it would write without the lock.
  bool save();
  // Releases the lock without saving: the result of safeclose, 0 when nothing is held.
  int abort();
  static int unlockdatastore(CachedDataStore& store) { return store.abort(); }

  Value& data() { return data_; }
  int data(Value v) {
    data_ = std::move(v);
    return 1;
  }
  void clear_data() { data_ = Value(); }
  const std::string& file() const { return file_; }
  const Handle& fh() const { return fh_; }
  time_t mtime() const { return mtime_.tv_sec; }
  const timespec& mtime_ts() const { return mtime_; }
  off_t size() const { return size_; }
  ino_t inode() const { return inode_; }
  bool is_locked() const { return static_cast<bool>(lock_) && fh_.is_open(); }
  bool lock_failed() const { return lock_failed_; }

  // The data loaded without locking (undefined when there is none).
  static Value load_ref(const std::string& path, Value* copy_into = nullptr, const LoadOptions& opts = {});
  // A shallow copy of the data; an empty list or map of the wanted kind when the kind differs.
  static Value fetch_ref(const std::string& path, bool want_list = false);
  static bool store_ref(const std::string& path, Value data, StoreOptions opts = {});
  // 1 when the file parses as YAML into a map or list, else 0; raises when it cannot be opened.
  static int verify(const std::string& path);
  static Value top_level_clone(const Value& data);

  struct CacheEntry {
    Value cache;
    ino_t inode = 0;
    timespec mtime{};
    off_t size = 0;
  };
  static std::map<std::string, CacheEntry>& get_cache();
  static void clear_cache();
  static void clear_one_cache(const std::string& path);

  static std::string cache_file_for(const std::string& path);

 private:
  std::string file_;
  Value data_;
  ino_t inode_ = 0;
  off_t size_ = 0;
  timespec mtime_{};
  Handle fh_;
  SafeFile::LockResult lock_;
  // The data file's folder while the store holds it locked: the lock is released there.
  Handle dir_;
  bool lock_failed_ = false;
};

}  // namespace Tavrin
