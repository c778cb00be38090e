#include "Tavrin/PwCache.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/NSCD/Check.hpp"
#include "Tavrin/PwCache/Build.hpp"
#include "Tavrin/PwCache/Find.hpp"
#include "Tavrin/PwCache/Helpers.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::PwCache {

namespace {

constexpr std::size_t FIELD_NAME = 0;
constexpr std::size_t FIELD_UID = 2;

struct FileTime {
  timespec ts{0, 0};
  bool ok = false;
};

FileTime fstat_time(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  return {st.st_mtim, true};
}

FileTime stat_time(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_mtim, true};
}

bool is_zero(const timespec& t) {
  return t.tv_sec == 0 && t.tv_nsec == 0;
}
// Equal times; a time of 0 on either side counts as equal.
bool same_time(const timespec& a, const timespec& b) {
  return is_zero(a) || is_zero(b) || (a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec);
}

bool valid_uid(std::string_view uid) {
  return !uid.empty() && std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool valid_name(std::string_view name) {
  return !name.empty() && !Find::has_forbidden_character(name);
}

std::string key_of(std::size_t field, std::string_view value) {
  return std::to_string(field) + ":" + std::string(value);
}

void wipe_fields(std::vector<std::string>& fields) {
  for (auto& f : fields)
    if (!f.empty()) explicit_bzero(f.data(), f.size());
  fields.clear();
}

bool is_fixed_key(std::string_view key) {
  const auto& keys = FIXED_KEYS();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

Entry from_system(const struct passwd& pw) {
  Entry e;
  e.name = pw.pw_name ? pw.pw_name : "";
  e.passwd = pw.pw_passwd ? pw.pw_passwd : "";
  e.uid = pw.pw_uid;
  e.gid = pw.pw_gid;
  e.gecos = pw.pw_gecos ? pw.pw_gecos : "";
  e.dir = pw.pw_dir ? pw.pw_dir : "";
  e.shell = pw.pw_shell ? pw.pw_shell : "";
  return e;  // fields 9 to 12: -1, -1, 0, 0
}

// The system's own lookup (used while the name-service cache daemon runs).
std::optional<Entry> system_lookup(std::string_view value, std::size_t field) {
  ErrnoGuard keep_errno;
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  std::string name(value);
  for (;;) {
    int rc = field == FIELD_NAME
                 ? ::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found)
                 : ::getpwuid_r(static_cast<uid_t>(std::stoull(name)), &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || !found) return std::nullopt;
    Entry e = from_system(pw);
    explicit_bzero(buf.data(), buf.size());
    return e;
  }
}

// Refusal of bad values, then the daemon or the cache.
std::optional<Entry> lookup(std::string_view value, std::size_t field, bool shadow_form) {
  if (field == FIELD_UID ? !valid_uid(value) : !valid_name(value)) return std::nullopt;
  const bool root = seams.geteuid() == 0;
  if (!root && !Helpers::istied() && !Cache::entries().count(key_of(field, value)) &&
      NSCD::Check::nscd_is_running())
    return system_lookup(value, field);
  return _pwfunc(value, field, shadow_form && root);
}

// Adds the shadow line's password and fields to the entry; false (warned) when there is none.
bool add_shadow(Entry& entry) {
  const std::string file = shadow_file();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Helpers::cluck("The system failed to open the shadow file “" + file +
                   "”: " + std::string(strerror(errno)));
    return false;
  }
  Handle fh(fd, file);
  FileTime t = fstat_time(fd);
  auto fields = Find::field_with_value_in_pw_file(fh, FIELD_NAME, entry.name);
  if (!fields) {
    Helpers::cluck("The shadow file “" + file + "” holds no entry for the user “" + entry.name + "”.");
    return false;
  }
  fields->resize(std::max<std::size_t>(fields->size(), 6));
  entry.passwd = (*fields)[1];
  entry.shadow_warn = (*fields)[5];
  entry.shadow_change = (*fields)[2];
  entry.shadow_mtime = t.ts.tv_sec;
  wipe_fields(*fields);
  return true;
}

}  // namespace

const std::vector<std::string>& FIXED_KEYS() {
  static const std::vector<std::string> keys = {"0:root",        "0:nobody", "0:mail", "0:tavrin",
                                                "0:tavrinlogin", "2:0",      "2:99"};
  return keys;
}

std::string passwd_file() {
  return Helpers::default_conf_dir() + "/passwd";
}
std::string shadow_file() {
  return Helpers::default_conf_dir() + "/shadow";
}

std::optional<Entry> _entry_from_fields(const std::vector<std::string>& fields, long long pw_mtime) {
  if (fields.size() < 3) return std::nullopt;
  auto at = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
  Entry e;
  e.name = fields[0];
  e.passwd = fields[1];
  e.uid = static_cast<long long>(to_number(Value(fields[2])));
  e.gid = static_cast<long long>(to_number(Value(at(3))));
  e.gecos = at(4);
  e.dir = at(5);
  e.shell = at(6);
  e.pw_mtime = pw_mtime;
  e.shadow_mtime = pw_mtime;
  return e;
}

void _store(const Record& record) {
  if (!record.contents || record.contents->name.empty()) return;
  const Entry& e = *record.contents;
  auto& entries = Cache::entries();
  entries[key_of(FIELD_NAME, e.name)] = record;
  if (Helpers::skip_uid_cache()) return;
  if (e.uid == 0 && e.name != SUPERUSER) return;
  entries[key_of(FIELD_UID, std::to_string(e.uid))] = record;
}

std::optional<Entry> _pwfunc(std::string_view value, std::size_t field, bool want_shadow) {
  ErrnoGuard keep_errno;
  const std::string key = key_of(field, value);
  if (auto provider = Helpers::tiedto()) {
    auto it = provider->find(key);
    if (it == provider->end()) return std::nullopt;
    return it->second.contents;
  }

  // A cached entry never holds shadow data, so a caller who wants it always reads the files.
  auto& entries = Cache::entries();
  if (auto it = entries.find(key); it != entries.end() && it->second.contents && !want_shadow) {
    if (is_fixed_key(key)) return it->second.contents;
    if (same_time(it->second.cache_ts, stat_time(passwd_file()).ts)) return it->second.contents;
    entries.clear();
    Cache::homedirs().clear();
  }

  if (field == FIELD_UID ? !valid_uid(value) : !valid_name(value)) return std::nullopt;
  const std::string file = passwd_file();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Helpers::cluck("The system failed to open the password file “" + file +
                   "”: " + std::string(strerror(errno)));
    return std::nullopt;
  }
  Handle fh(fd, file);
  FileTime t = fstat_time(fd);
  auto fields = Find::field_with_value_in_pw_file(fh, field, value);
  if (!fields) return std::nullopt;
  auto entry = _entry_from_fields(*fields, t.ts.tv_sec);
  if (!entry) return std::nullopt;

  Record record;
  record.cachetime = record.hcachetime = t.ts.tv_sec;
  record.cache_ts = record.hcache_ts = t.ts;
  record.contents = entry;
  _store(record);

  if (want_shadow) add_shadow(*entry);
  return entry;
}

std::optional<Entry> getpwnam(std::string_view name) {
  return lookup(name, FIELD_NAME, true);
}
std::optional<Entry> getpwuid(std::string_view uid) {
  return lookup(uid, FIELD_UID, true);
}
std::optional<Entry> getpwuid(uid_t uid) {
  return getpwuid(std::to_string(uid));
}
std::optional<Entry> getpwnam_noshadow(std::string_view name) {
  return lookup(name, FIELD_NAME, false);
}
std::optional<Entry> getpwuid_noshadow(std::string_view uid) {
  return lookup(uid, FIELD_UID, false);
}
std::optional<Entry> getpwuid_noshadow(uid_t uid) {
  return getpwuid_noshadow(std::to_string(uid));
}

std::optional<long long> getpwnam_uid(std::string_view name) {
  auto e = lookup(name, FIELD_NAME, false);
  if (!e) return std::nullopt;
  return e->uid;
}

std::optional<std::string> getpwuid_name(std::string_view uid) {
  auto e = lookup(uid, FIELD_UID, false);
  if (!e) return std::nullopt;
  return e->name;
}
std::optional<std::string> getpwuid_name(uid_t uid) {
  return getpwuid_name(std::to_string(uid));
}

std::optional<std::string> gethomedir(std::optional<std::string_view> uid_or_name) {
  std::string arg = uid_or_name ? std::string(*uid_or_name) : std::to_string(seams.geteuid());
  auto& memo = Cache::homedirs();
  if (auto it = memo.find(arg); it != memo.end()) return it->second;
  auto e = valid_uid(arg) ? getpwuid_noshadow(arg) : getpwnam_noshadow(arg);
  if (!e) return std::nullopt;
  memo[arg] = e->dir;
  return e->dir;
}

std::optional<std::string> getusername(std::optional<uid_t> uid) {
  return getpwuid_name(uid ? *uid : seams.geteuid());
}

void init_passwdless_pwcache() {
  LoadModule::load_named_module("Tavrin::PwCache::Build");
  Build::init_passwdless_pwcache();
}

}  // namespace Tavrin::PwCache
