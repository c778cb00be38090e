#include "Tavrin/CachedDataStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Folder.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/LoadFile/AccountFile.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeFile/Util.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/YAML.hpp"

namespace Tavrin {

CachedDataStore::Settings CachedDataStore::settings;

namespace {

using SafeFile::detail::log_warn;

std::map<std::string, CachedDataStore::CacheEntry> g_cache;
std::size_t g_insertions = 0;
ProcessStateRegistrar cache_reset("Tavrin::CachedDataStore memory cache", [] {
  g_cache.clear();
  g_insertions = 0;
});

struct Identity {
  ino_t inode = 0;
  off_t size = 0;
  timespec mtime{};
  mode_t perms = 0;
};

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
bool time_before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
bool same_file(const Identity& a, const Identity& b) {
  return a.inode == b.inode && a.size == b.size && same_time(a.mtime, b.mtime);
}

Identity identity_of(const struct stat& st) {
  return {st.st_ino, st.st_size, st.st_mtim, st.st_mode & 07777};
}

std::optional<Identity> stat_path(const std::string& path) {
  ErrnoGuard keep;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

std::optional<Identity> stat_fd(int fd) {
  ErrnoGuard keep;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return identity_of(st);
}

std::string perm_text(mode_t m) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", m);
  return buf;
}

// A data file in a home is the account's to replace by a link, and so are its folders: the mode
// goes to the file itself, never to what an account's link there or on the way leads to.
int chmod_no_follow(const std::string& path, mode_t mode) {
  std::optional<FileUtils::Folder::Place> place = FileUtils::Folder::open_parent(path, true);
  if (!place) return -1;
  int fd = LoadFile::AccountFile::open_regular_at(place->dir.fd(), place->name, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return -1;
  Handle fh(fd, path);
  return ::fchmod(fd, mode);
}

void apply_perms(const std::string& path, mode_t have, std::optional<mode_t> want) {
  if (!want || have == *want) return;
  ErrnoGuard keep;
  if (chmod_no_follow(path, *want) != 0)
    log_warn("Failed to set the permissions of “" + path + "” to " + perm_text(*want) + ": " +
             errno_text(errno));
}

// The first YAML document of the open file when it is a map or a list, else undefined.
Value _load_inner_data(int fd, const std::string& path) {
  try {
    std::string text = SafeFile::detail::read_all(fd, path);
    if (text.empty()) return Value();
    List docs = YAML::Load(text);
    if (docs.empty() || !(docs[0].is_map() || docs[0].is_list())) return Value();
    return docs[0];
  } catch (const std::exception&) {
    return Value();
  }
}

// Writes `content` to a new file beside `path` and renames it over it: the file at the path is
// always either the old or the new one. The new file's mtime is made later than `after`, so a
// rewrite is never mistaken for the file it replaced; or, with `times`, its times are those.
// Returns the new file's identity.
Identity overwrite(const std::string& path, const std::string& content, mode_t perms,
                   const std::optional<timespec>& after, bool sync,
                   const std::optional<timespec>& times = std::nullopt) {
  FileUtils::Write::Options opts;
  opts.before_installation = [&](Handle& fh) {
    Autodie::chmod(perms, fh);
    // Data files reach the disk before they replace the old one; cache files need not.
    if (sync && ::fsync(fh.fd()) != 0) {
      int err = errno;
      throw_exception<Exceptions::IO::WriteError>(
          Map{{"length", Value(static_cast<long long>(content.size()))}, {"error", Value(err)}});
    }
    struct stat st {};
    if (after && ::fstat(fh.fd(), &st) == 0 && !time_before(*after, st.st_mtim)) {
      timespec later = *after;
      if (++later.tv_nsec >= 1000000000L) later.tv_nsec = 0, ++later.tv_sec;
      timespec both[2] = {later, later};
      ::futimens(fh.fd(), both);
    }
    if (times) {
      timespec both[2] = {*times, *times};
      ::futimens(fh.fd(), both);
    }
  };
  Handle fresh = FileUtils::Write::overwrite(path, content, opts);
  struct stat st {};
  ::fstat(fresh.fd(), &st);
  if (!fresh.close()) {
    int err = errno;
    throw_exception<Exceptions::IO::CloseError>(Map{{"path", Value(path)}, {"error", Value(err)}});
  }
  return identity_of(st);
}

Value identity_record(const Identity& id) {
  return Value::map({{"inode", Value(static_cast<long long>(id.inode))},
                     {"size", Value(static_cast<long long>(id.size))},
                     {"mtime_sec", Value(static_cast<long long>(id.mtime.tv_sec))},
                     {"mtime_nsec", Value(static_cast<long long>(id.mtime.tv_nsec))}});
}

bool record_matches(const Value& rec, const Identity& id) {
  auto num = [&](const char* k) -> long long {
    const Value* v = rec.find(k);
    return v && v->is_int() ? v->as_int() : -1;
  };
  return num("inode") == static_cast<long long>(id.inode) && num("size") == static_cast<long long>(id.size) &&
         num("mtime_sec") == static_cast<long long>(id.mtime.tv_sec) &&
         num("mtime_nsec") == static_cast<long long>(id.mtime.tv_nsec);
}

// The cached data when the cache file was made from exactly this data file.
std::optional<Value> _load_datastore_cache_from_disk(const std::string& cache_path, const std::string& path,
                                                     const Identity& data_id) {
  ErrnoGuard keep;
  int fd = ::open(cache_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) log_warn("Failed to open the cache file “" + cache_path + "”: " + errno_text(errno));
    return std::nullopt;
  }
  Handle fh(fd, cache_path);
  if (data_id.size == 0 || (data_id.mtime.tv_sec == 0 && data_id.mtime.tv_nsec == 0)) return std::nullopt;
  auto cache_id = stat_fd(fd);
  if (!cache_id || time_before(cache_id->mtime, data_id.mtime) || cache_id->mtime.tv_sec > now())
    return std::nullopt;
  Value loaded;
  try {
    std::string text = SafeFile::detail::read_all(fd, cache_path);
    loaded = JSON::Load(std::string_view(text), cache_path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const Value* source = loaded.find("data_file");
  const Value* data = loaded.find("data");
  if (!source || !data || !record_matches(*source, data_id)) return std::nullopt;
  auto again = stat_path(path);
  if (!again || !same_file(*again, data_id) || !(data->is_map() || data->is_list())) return std::nullopt;
  return *data;
}

// With `times`, the cache file gets them before it is installed.
void _write_cache_file(const std::string& cache_path, const Value& data, mode_t perms,
                       const Identity& data_id, const std::optional<timespec>& times = std::nullopt) {
  CachedDataStore::settings.LAST_WRITE_CACHE_SERIALIZATION_ERROR.clear();
  std::string text;
  try {
    text = JSON::Dump(Value::map({{"data_file", identity_record(data_id)}, {"data", data}}));
  } catch (const std::exception& e) {
    CachedDataStore::settings.LAST_WRITE_CACHE_SERIALIZATION_ERROR = get_string(e);
    return;
  }
  try {
    overwrite(cache_path, text, perms, std::nullopt, false, times);
  } catch (const std::exception& e) {
    log_warn("Failed to write the cache file “" + cache_path + "”: " + get_string(e));
  }
}

void _cleanup_cache() {
  std::vector<std::pair<timespec, std::string>> order;
  order.reserve(g_cache.size());
  for (const auto& [path, e] : g_cache) order.emplace_back(e.mtime, path);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return time_before(b.first, a.first); });
  std::size_t keep = CachedDataStore::settings.MAX_CACHE_ELEMENTS / 2;
  std::size_t drop = order.size() > keep ? order.size() - keep : 0;
  for (std::size_t i = 0; i < drop; ++i) g_cache.erase(order[i].second);
  g_insertions = 0;
}

void remember(const std::string& path, const Value& data, const Identity& id) {
  if (static_cast<std::size_t>(id.size) >= CachedDataStore::settings.MAX_CACHE_OBJECT_SIZE) {
    g_cache.erase(path);
    return;
  }
  ++g_insertions;
  const std::size_t max = CachedDataStore::settings.MAX_CACHE_ELEMENTS;
  if (g_insertions > max && g_cache.size() >= max) _cleanup_cache();
  g_cache[path] = CachedDataStore::CacheEntry{data, id.inode, id.mtime, id.size};
}

void _copy_ref_data(const Value& data, Value* into, const std::string& path) {
  if (!into) return;
  if (data.is_map()) {
    if (!into->is_map()) *into = Value::map();
    for (const auto& [k, v] : data.as_map()) into->as_map().set(k, v);
  } else if (data.is_list()) {
    if (!into->is_list()) *into = Value::list();
    for (const auto& v : data.as_list()) into->push(v);
  } else {
    log_warn("The data of “" + path + "” is neither a map nor a list; nothing was copied.");
  }
}

// Whether a cache file may be written: its folder (reached without an account's link on the
// way, as the write reaches it) is the effective user's, and an existing cache file is writable.
bool cache_file_usable(const std::string& cache_path) {
  ErrnoGuard keep;
  std::optional<FileUtils::Folder::Place> place = FileUtils::Folder::open_parent(cache_path, true);
  if (!place) return false;
  const int dir = place->dir.fd();
  const char* name = place->name.c_str();
  if (::faccessat(dir, name, F_OK, AT_EACCESS) == 0 && ::faccessat(dir, name, W_OK, AT_EACCESS) != 0)
    return false;
  struct stat st {};
  return ::fstat(dir, &st) == 0 && st.st_uid == seams.geteuid();
}

}  // namespace

std::string CachedDataStore::cache_file_for(const std::string& path) {
  const std::string ext = DATA_EXTENSION;
  if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
    return path.substr(0, path.size() - ext.size()) + CACHE_EXTENSION;
  return path + CACHE_EXTENSION;
}

CachedDataStorePtr CachedDataStore::loaddatastore(const std::string& path, std::optional<bool> lock,
                                                  Value* copy_into, const LoadOptions& opts) {
  if (path.empty()) {
    log_warn("loaddatastore: no data file was given.");
    return nullptr;
  }
  const bool locking = lock ? *lock : false;
  std::optional<mode_t> want;
  if (opts.mode) want = *opts.mode & 0777;
  const std::string cache_path = cache_file_for(path);

  auto make = [&](const Value& data, const Identity& id) {
    auto s = std::make_shared<CachedDataStore>();
    s->file_ = path;
    s->data_ = data;
    s->inode_ = id.inode;
    s->size_ = id.size;
    s->mtime_ = id.mtime;
    return s;
  };

  if (!locking) {
    auto id = stat_path(path);
    if (!id) return nullptr;
    if (opts.enable_memory_cache) {
      auto it = g_cache.find(path);
      if (it != g_cache.end() && it->second.size && (it->second.mtime.tv_sec || it->second.mtime.tv_nsec) &&
          same_time(it->second.mtime, id->mtime) && it->second.size == id->size &&
          it->second.inode == id->inode) {
        _copy_ref_data(it->second.cache, copy_into, path);
        apply_perms(path, id->perms, want);
        return make(it->second.cache, *id);
      }
    }
    if (auto cached = _load_datastore_cache_from_disk(cache_path, path, *id)) {
      _copy_ref_data(*cached, copy_into, path);
      apply_perms(path, id->perms, want);
      if (opts.enable_memory_cache) remember(path, *cached, *id);
      return make(*cached, *id);
    }
  }

  // The full load. The data file is created and locked in its folder, reached without an
  // account's link on the way (and never through one at the file's name).
  const mode_t new_perms = want.value_or(0644);
  bool created = false;
  Handle fh;
  SafeFile::LockResult held;
  bool lock_failed = false;
  const bool missing = ::access(path.c_str(), F_OK) != 0;
  // Walked only where the load writes: to create the data file or to lock it.
  std::optional<FileUtils::Folder::Place> place;
  if (locking || missing) place = FileUtils::Folder::open_parent(path, true);
  const int walk_err = place ? 0 : errno;
  const int dirfd = place ? place->dir.fd() : AT_FDCWD;
  {
    mode_t old_umask = ::umask(~new_perms & 0777);
    struct Restore {
      mode_t m;
      ~Restore() { ::umask(m); }
    } restore{old_umask};
    if (missing) {
      int fd = place ? ::openat(dirfd, place->name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                new_perms)
                     : -1;
      if (!place) errno = walk_err;
      if (fd >= 0) {
        ::close(fd);
        created = true;
      } else if (errno != EEXIST) {
        log_warn("Failed to create the data file “" + path + "”: " + errno_text(errno));
      }
    }
    if (!locking) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0)
        fh = Handle(fd, path);
      else
        log_warn("Failed to open the data file “" + path + "”: " + errno_text(errno));
    } else {
      bool writable = place && ::faccessat(dirfd, place->name.c_str(), W_OK, AT_EACCESS) == 0;
      if (place)
        held = SafeFile::safeopen_at(fh, dirfd, writable ? "+<" : "<", place->path);
      else
        errno = walk_err;
      if (!held || held.is_skip() || !writable) {
        int err = errno;
        log_warn("Failed to lock the data file “" + path + "” for writing (" + errno_text(err) +
                 "); it is loaded read-only.");
        lock_failed = true;
        if (held && !writable) {
          // Locked, but only for reading: the data is read under the lock, which ends below.
        } else {
          if (held) SafeFile::safeclose_at(fh, dirfd, held);
          fh = Handle();
          held = SafeFile::LockResult();
        }
      }
    }
  }

  Value data;
  Identity id;
  bool used_cache = false;
  if (fh.is_open()) {
    if (auto fid = stat_fd(fh.fd())) id = *fid;
    if (!created) apply_perms(path, id.perms ? id.perms : 0600, want);
    if (locking) {
      if (auto cached = _load_datastore_cache_from_disk(cache_path, path, id)) {
        data = *cached;
        used_cache = true;
      }
    }
    if (!used_cache) {
      data = _load_inner_data(fh.fd(), path);
      ::lseek(fh.fd(), 0, SEEK_SET);
    }
    _copy_ref_data(data, copy_into, path);
  }

  const bool read_only = !locking || lock_failed;
  if (read_only) {
    if (!data.is_undef() && (id.mtime.tv_sec || id.mtime.tv_nsec) && cache_file_usable(cache_path)) {
      if (!used_cache) _write_cache_file(cache_path, data, id.perms, id);
      if (opts.enable_memory_cache) remember(path, data, id);
    }
    if (held) SafeFile::safeclose_at(fh, dirfd, held);
    fh = Handle();
    held = SafeFile::LockResult();
  }
  auto store = make(data, id);
  store->lock_failed_ = lock_failed;
  if (!read_only) {
    store->fh_ = std::move(fh);
    store->lock_ = held;
    store->dir_ = std::move(place->dir);
  }
  return store;
}

bool CachedDataStore::savedatastore(const std::string& path, StoreOptions& opts) {
  auto release = [&]() -> bool {
    if (opts.fh && opts.fh->is_open()) {
      if (opts.safefile_lock) return SafeFile::safeclose_at(*opts.fh, opts.lock_dirfd, opts.safefile_lock);
      return opts.fh->close();
    }
    return true;
  };
  if (!opts.data || opts.data->is_undef()) {
    log_warn("savedatastore: no data was given for “" + path + "”; nothing was written.");
    release();
    return false;
  }
  const std::string cache_path = cache_file_for(path);
  const std::string yaml = YAML::Dump(*opts.data);
  mode_t perms = 0644;
  std::optional<Identity> previous = stat_path(path);
  if (opts.mode) {
    perms = *opts.mode & 0777;
  } else if (opts.fh) {
    if (!opts.fh->is_open())
      throw_raw<Exceptions::Generic>("savedatastore: the handle of “" + path + "” is closed.");
    if (auto fid = stat_fd(opts.fh->fd())) perms = fid->perms & 0777;
  } else if (previous) {
    perms = previous->perms & 0777;
  }
  std::optional<timespec> after = opts.previous_mtime;
  if (previous && (!after || time_before(*after, previous->mtime))) after = previous->mtime;
  Identity id = overwrite(path, yaml, perms, after, true);
  opts.inode = id.inode;
  opts.size = id.size;
  opts.mtime = id.mtime;

  if (opts.cache_file) _write_cache_file(cache_path, *opts.data, perms, id, id.mtime);
  if (opts.enable_memory_cache) remember(path, *opts.data, id);
  return release();
}

bool CachedDataStore::save() {
  if (lock_failed_) {
    log_warn("The data store “" + file_ + "” was loaded without its lock; it is not saved.");
    return false;
  }
  StoreOptions o;
  if (!data_.is_undef()) o.data = data_;
  o.fh = fh_.is_open() ? &fh_ : nullptr;
  o.safefile_lock = lock_;
  if (dir_.is_open()) o.lock_dirfd = dir_.fd();
  if (mtime_.tv_sec || mtime_.tv_nsec) o.previous_mtime = mtime_;
  bool ok = savedatastore(file_, o);
  if (o.inode) {
    inode_ = o.inode;
    size_ = o.size;
    mtime_ = o.mtime;
  }
  lock_ = SafeFile::LockResult();
  dir_ = Handle();
  return ok;
}

int CachedDataStore::abort() {
  if (!fh_.is_open() || !lock_) return 0;
  bool ok = SafeFile::safeclose_at(fh_, dir_.is_open() ? dir_.fd() : AT_FDCWD, lock_);
  lock_ = SafeFile::LockResult();
  dir_ = Handle();
  return ok ? 1 : 0;
}

Value CachedDataStore::load_ref(const std::string& path, Value* copy_into, const LoadOptions& opts) {
  auto s = loaddatastore(path, false, copy_into, opts);
  return s ? s->data() : Value();
}

Value CachedDataStore::top_level_clone(const Value& data) {
  if (data.is_map()) {
    Value out = Value::map();
    for (const auto& [k, v] : data.as_map()) out.as_map().set(k, v);
    return out;
  }
  if (data.is_list()) {
    Value out = Value::list();
    for (const auto& v : data.as_list()) out.push(v);
    return out;
  }
  return data;
}

Value CachedDataStore::fetch_ref(const std::string& path, bool want_list) {
  Value data = load_ref(path);
  if (want_list) return data.is_list() ? top_level_clone(data) : Value::list();
  return data.is_map() ? top_level_clone(data) : Value::map();
}

bool CachedDataStore::store_ref(const std::string& path, Value data, StoreOptions opts) {
  opts.data = std::move(data);
  return savedatastore(path, opts);
}

int CachedDataStore::verify(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw_raw<Exceptions::Generic>("The system failed to open “" + path + "”: " + errno_text(errno));
  Handle fh(fd, path);
  Value v = _load_inner_data(fd, path);
  return v.is_map() || v.is_list() ? 1 : 0;
}

std::map<std::string, CachedDataStore::CacheEntry>& CachedDataStore::get_cache() {
  return g_cache;
}
void CachedDataStore::clear_cache() {
  g_cache.clear();
  g_insertions = 0;
}
void CachedDataStore::clear_one_cache(const std::string& path) {
  g_cache.erase(path);
}

}  // namespace Tavrin
