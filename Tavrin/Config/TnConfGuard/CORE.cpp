// The companion operations of the server configuration guard: defaults for missing keys, the
// check of a few well-known keys, saving the held file and rewriting the JSON cache.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Config/LoadConfig.hpp"
#include "Tavrin/Config/TnConfGuard.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"
#include "Tavrin/SafeFile/Replace.hpp"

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

std::string line_of(const std::string& key, const Value& value) {
  return value.is_undef() ? key : key + "=" + to_text(value);
}

// The key a line of the file gives the loader, or nothing for a comment or an empty line.
std::optional<std::string_view> key_of(std::string_view line) {
  std::size_t first = line.find_first_not_of(" \t\f\v");
  if (line.empty() || (first != std::string_view::npos && (line[first] == '#' || line[first] == ';')))
    return std::nullopt;
  return line.substr(0, line.find('='));
}

// The file's text with data's values put in: every line whose key keeps its value stays as it is
// (comments, order and spacing included); a key whose value changed is rewritten on the line
// that gives it its value (the last one of the key); keys the file lacks follow at the end, in
// data's order.
std::string merged_text(const std::string& original, const Map& data) {
  Map opts{{"allow_undef_values", Value(1)}};
  LoadConfig::Parsed parsed = LoadConfig::_parse_text(original, Value(opts));
  const Map before = parsed ? *parsed.value() : Map();
  const bool has_cr = original.find('\r') != std::string::npos;
  const std::string eol = has_cr ? "\r\n" : "\n";

  struct Line {
    std::string_view text;  // without its line end
    std::string_view end;
    std::optional<std::string_view> key;
  };
  std::vector<Line> lines;
  std::map<std::string_view, std::size_t> last;
  for (std::size_t at = 0; at < original.size();) {
    std::size_t nl = original.find('\n', at);
    std::size_t stop = nl == std::string::npos ? original.size() : nl;
    std::size_t text_end = has_cr && stop > at && original[stop - 1] == '\r' ? stop - 1 : stop;
    Line line{
        std::string_view(original).substr(at, text_end - at),
        std::string_view(original).substr(text_end, (nl == std::string::npos ? stop : nl + 1) - text_end),
        std::nullopt};
    line.key = key_of(line.text);
    if (line.key) last[*line.key] = lines.size();
    lines.push_back(line);
    at = nl == std::string::npos ? original.size() : nl + 1;
  }

  std::string out;
  out.reserve(original.size() + 256);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    const Value* now = line.key ? data.find(*line.key) : nullptr;
    const Value* was = line.key ? before.find(*line.key) : nullptr;
    if (now && last[*line.key] == i && !(was && *was == *now)) {
      out.append(line_of(std::string(*line.key), *now)).append(line.end);
    } else {
      out.append(line.text).append(line.end);
    }
  }
  bool open_line = !out.empty() && out.back() != '\n';
  for (const auto& [k, v] : data) {
    if (before.contains(k) || last.contains(k)) continue;
    if (open_line) out += eol;
    open_line = false;
    out += line_of(k, v) + eol;
  }
  return out;
}

// The text of the file at path (the one the guard holds locked). Read by its path: after an
// earlier save the guard holds the replacement as it was written, open for writing only.
std::string read_held(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    throw_exception<Exceptions::IO::FileOpenError>(
        Map{{"path", Value(path)}, {"error", Value(err)}, {"mode", Value("<")}});
  }
  Handle in(fd, path);
  std::string text;
  LoadFile::ReadFast::read_all_fast(in, text);
  return text;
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
  // The file is never rewritten in place: a new one beside it takes its place whole, so a
  // reader sees the old file or the new one, and a save that fails leaves the old file as it
  // was.
  try {
    struct stat st {};
    if (::fstat(fh->fd(), &st) != 0) {
      int err = errno;
      throw_exception<Exceptions::IO::StatError>(Map{{"path", Value(path)}, {"error", Value(err)}});
    }
    const std::string text = merged_text(read_held(path), *data);
    Handle fresh = SafeFile::Replace::locked_atomic_replace_contents(
        *fh, lock.lock(), [&](Handle& out, const std::string& temp, mode_t) {
          if (::fchown(out.fd(), st.st_uid, st.st_gid) != 0) {
            int err = errno;
            throw_raw<Exceptions::Generic>("The system failed to give “" + temp + "” to uid " +
                                               std::to_string(st.st_uid) + ": " + errno_text(err),
                                           Map{{"error", Value(err)}});
          }
          Autodie::print(out, text);
          if (::fsync(out.fd()) != 0) {
            int err = errno;
            throw_exception<Exceptions::IO::WriteError>(
                Map{{"length", Value(static_cast<long long>(text.size()))}, {"error", Value(err)}});
          }
          return true;
        });
    *fh = std::move(fresh);
  } catch (const std::exception& e) {
    Debug::log_warn("The system failed to save “" + path + "”: " + get_string(e));
    return false;
  }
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
