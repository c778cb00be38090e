// The companion operations of the server configuration guard: defaults for missing keys, the
// check of a few well-known keys, saving the held file and rewriting the JSON cache.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Config/TnConfGuard.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/JSON.hpp"

namespace Tavrin::Config {

namespace {

// The keys every server configuration holds, with the value a missing or invalid one takes,
// and whether the value must be a whole number.
struct Default {
  const char* key;
  const char* value;
  bool numeric;
};
constexpr Default kDefaults[] = {
    {"file_upload_max_bytes", "", true},
    {"file_upload_must_leave_bytes", "5", true},
    {"disk_usage_include_sqldbs", "0", true},
    {"disk_usage_include_mailman", "1", true},
    {"enable_api_log", "0", true},
    {"server_locale", "en", false},
};

bool whole_number(const std::string& s) {
  if (s.empty()) return true;  // empty means "no limit"
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string serialize(const Map& data) {
  std::string out;
  for (const auto& [k, v] : data) out += v.is_undef() ? k + "\n" : k + "=" + to_text(v) + "\n";
  return out;
}

}  // namespace

void TnConfGuard::set(std::string_view key, Value value) {
  if (!data) data = std::make_shared<Map>();
  const Value* old = data->find(key);
  if (!old || !(*old == value)) changed = 1;
  data->set(key, std::move(value));
}

List TnConfGuard::find_missing_keys() {
  List missing;
  if (!data) data = std::make_shared<Map>();
  for (const auto& d : kDefaults)
    if (!data->contains(d.key)) {
      missing.push_back(Value(d.key));
      added_keys.set(d.key, Value(d.value));
      set(d.key, Value(d.value));
    }
  return missing;
}

int TnConfGuard::validate_keys() {
  if (!data) return 1;
  int ok = 1;
  for (const auto& d : kDefaults) {
    const Value* v = data->find(d.key);
    if (v && d.numeric && !v->is_undef() && !whole_number(to_text(*v))) {
      Debug::log_warn("The server configuration's “" + std::string(d.key) +
                      "” is not a whole number; it is reset.");
      set(d.key, Value(d.value));
      ok = 0;
    }
  }
  return ok;
}

int TnConfGuard::notify_and_save_if_changed() {
  if (changed) {
    if (!added_keys.empty()) log_missing_values();
    save();
  }
  return 1;
}

int TnConfGuard::log_missing_values() {
  for (const auto& [k, v] : added_keys)
    Debug::log_info("The server configuration lacked “" + k + "”; it now holds the default “" + to_text(v) +
                    "”.");
  return 1;
}

int TnConfGuard::notify_missing_file() {
  Debug::log_warn("The server configuration file “" + path + "” was missing; an empty one was created.");
  return 1;
}

bool TnConfGuard::save() {
  if (!fh || !fh->is_open() || !data) return false;
  std::string text = serialize(*data);
  if (::ftruncate(fh->fd(), 0) != 0 ||
      ::pwrite(fh->fd(), text.data(), text.size(), 0) != ssize_t(text.size())) {
    Debug::log_warn("The system failed to save “" + path + "”: " + errno_text(errno));
    return false;
  }
  ::fsync(fh->fd());
  changed = 0;
  return true;
}

void TnConfGuard::abort() {
  changed = 0;
  added_keys.clear();
  release_lock();
}

bool TnConfGuard::_update_cache() {
  if (!data) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::string cache = path == ConfigFiles::tavrin_config_file() ? ConfigFiles::tavrin_config_cache_file()
                                                                : path + ".cache.json";
  try {
    FileUtils::Write::overwrite(cache, JSON::canonical_dump(Value(data)), 0644);
  } catch (const std::exception& e) {
    Debug::log_warn("The system failed to write the configuration cache: " + get_string(e));
    return false;
  }
  // Valid exactly when dated one second after the configuration.
  struct timeval times[2] = {{st.st_mtime + 1, 0}, {st.st_mtime + 1, 0}};
  return ::utimes(cache.c_str(), times) == 0;
}

std::string TnConfGuard::_server_locale() {
  const Value* v = data ? data->find("server_locale") : nullptr;
  return v && truthy(*v) ? to_text(*v) : "en";
}

}  // namespace Tavrin::Config
