#include "Tavrin/Config/LoadConfig.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Write/JSON/Lazy.hpp"
#include "Tavrin/Hash.hpp"
#include "Tavrin/Hash/Stringify.hpp"
#include "Tavrin/JSON/FailOK.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/NanoStat.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/StringFunc.hpp"
#include "Tavrin/TimeHiRes.hpp"

namespace Tavrin::Config::LoadConfig {

namespace {

constexpr const char* SERVICE = "Tavrin::Config::LoadConfig";
constexpr const char* LOCKED_OK = "File locked.";
constexpr const char* UNKNOWN_ERROR = "Unknown open error";

std::optional<std::string> product_dir_override;

// The options of one call after merging and defaults.
struct Opts {
  std::string delimiter;
  std::optional<std::string> comment;  // nothing: no comment removal
  bool default_comment = false;
  std::string prune;
  bool allow_undef = false;
  bool hash_of_arr = false;
  bool reverse = false;
  std::optional<long long> limit;
  Value skip_keys;
  bool rw = false;
  bool keep_locked_open = false;
  bool skip_readable_check = false;
};

const Value* option(const Value& options, std::string_view key) {
  return options.is_map() ? options.find(key) : nullptr;
}

// Positional values, overridden by entries of the option map.
Value pick(const Value& options, std::string_view key, const Value& positional) {
  const Value* v = option(options, key);
  return v ? *v : positional;
}

Opts resolve(const Value& delimiter, const Value& comment, const Value& prune, const Value& allow_undef,
             const Value& options) {
  Opts o;
  Value d = pick(options, "delimiter", delimiter);
  o.delimiter = d.is_undef() ? DEFAULT_DELIMITER : to_text(d);
  Value c = pick(options, "comment", comment);
  if (!truthy(c)) {
    o.comment = DEFAULT_COMMENT;
    o.default_comment = true;
  } else if (to_text(c) != NO_COMMENTS) {
    o.comment = to_text(c);
    o.default_comment = *o.comment == DEFAULT_COMMENT;
  }
  Value p = pick(options, "regexp_to_preprune", prune);
  o.prune = p.is_undef() ? "" : to_text(p);
  o.allow_undef = truthy(pick(options, "allow_undef_values", allow_undef));
  if (const Value* v = option(options, "use_hash_of_arr_refs")) o.hash_of_arr = truthy(*v);
  if (const Value* v = option(options, "use_reverse")) o.reverse = truthy(*v);
  if (const Value* v = option(options, "limit"); v && !v->is_undef() && truthy(*v))
    o.limit = static_cast<long long>(to_number(*v));
  if (const Value* v = option(options, "skip_keys")) o.skip_keys = *v;
  if (const Value* v = option(options, "rw")) o.rw = truthy(*v);
  if (const Value* v = option(options, "keep_locked_open")) o.keep_locked_open = truthy(*v);
  if (const Value* v = option(options, "skip_readable_check")) o.skip_readable_check = truthy(*v);
  return o;
}

bool is_literal(std::string_view fragment) {
  return fragment.find_first_of("\\^$.|?*+()[]{}") == std::string_view::npos;
}

// Finds the delimiter in a line: (start, length) of the first match, or nothing.
class Splitter {
 public:
  explicit Splitter(const std::string& delimiter) : literal_(is_literal(delimiter)), text_(delimiter) {
    if (!literal_) re_.emplace(delimiter);
  }
  std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view line) const {
    if (literal_) {
      std::size_t at = line.find(text_);
      if (at == std::string_view::npos) return std::nullopt;
      return std::make_pair(at, text_.size());
    }
    auto m = re_->search(line);
    if (!m) return std::nullopt;
    return std::make_pair(m->start(), m->end() - m->start());
  }

 private:
  bool literal_;
  std::string text_;
  std::optional<Regex> re_;
};

// Calls fn for every line of the text: at LF, or at an optional CR plus LF.
template <class Fn>
void for_each_line(std::string_view text, bool has_cr, Fn&& fn) {
  for (std::string_view line : StringFunc::lines(text, {.crlf = has_cr}))
    if (!fn(line)) return;
}

void remove_comments(std::string& text, bool& has_cr, const Opts& o) {
  if (text.empty() || !o.comment) return;
  Regex comment(*o.comment);
  if (has_cr) {
    std::string kept;
    kept.reserve(text.size());
    for_each_line(text, true, [&](std::string_view line) {
      if (!comment.test(line)) {
        kept.append(line);
        kept.push_back('\n');
      }
      return true;
    });
    text = std::move(kept);
    has_cr = false;
    return;
  }
  if (o.default_comment) {
    if (text[0] == '#' || text[0] == ';') {
      std::size_t nl = text.find('\n');
      text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
    }
    if (text.find_first_of("#;") == std::string::npos) return;
  }
  Regex whole(*o.comment + ".*", Regex::Multiline);
  text = whole.replace(text, std::string_view(""), true);
}

// The fast form: no limit, no pruning, no lists, a non-empty delimiter. Both variants of
// allow_undef_values and use_reverse are fixed before the loop starts.
template <bool AllowUndef, bool Reverse>
void parse_fast(std::string_view text, bool has_cr, const Splitter& split, Map& out) {
  for_each_line(text, has_cr, [&](std::string_view line) {
    auto at = split.find(line);
    if (!at) {
      if constexpr (AllowUndef) out.set(line, Value());
      return true;
    }
    std::string_view first = line.substr(0, at->first);
    std::string_view second = line.substr(at->first + at->second);
    if constexpr (Reverse)
      out.set(second, Value(first));
    else
      out.set(first, Value(second));
    return true;
  });
}

// The general form: counts keys for the limit, prunes, splits (or takes the whole line as key
// when the delimiter is empty) and gathers lists when asked.
void parse_general(std::string_view text, bool has_cr, const Opts& o, Map& out) {
  std::optional<Splitter> split;
  if (!o.delimiter.empty()) split.emplace(o.delimiter);
  std::optional<Regex> prune;
  if (!o.prune.empty()) prune.emplace(o.prune);
  if (truthy(Debug::settings.level) && to_number(Debug::settings.level) > 4) {
    std::string line = "limit: " + (o.limit ? std::to_string(*o.limit) : std::string()) +
                       " prune: " + o.prune + " lists: " + (o.hash_of_arr ? "1" : "0") + "\n";
    ::write(2, line.data(), line.size());
  }
  long long count = 0;
  for_each_line(text, has_cr, [&](std::string_view raw) {
    std::string pruned;
    std::string_view line = raw;
    if (prune) {
      pruned = prune->replace(raw, std::string_view(""), true);
      line = pruned;
    }
    std::string key;
    Value value;
    if (!split) {
      key = std::string(line);
      if (!o.allow_undef) value = Value("");
    } else {
      auto at = split->find(line);
      if (!at) {
        if (!o.allow_undef) return true;
        key = std::string(line);
      } else {
        std::string_view first = line.substr(0, at->first);
        std::string_view second = line.substr(at->first + at->second);
        key = std::string(o.reverse ? second : first);
        value = Value(o.reverse ? first : second);
      }
    }
    bool is_new = !out.contains(key);
    if (is_new && o.limit && count >= *o.limit) return false;
    if (is_new) ++count;
    if (o.hash_of_arr) {
      Value& slot = out[key];
      if (!slot.is_list()) slot = Value::list();
      slot.push(std::move(value));
    } else {
      out.set(key, std::move(value));
    }
    return true;
  });
}

Parsed finish(MapPtr conf, const Opts& o) {
  if (const Value* empty = conf->find(""); empty && empty->is_undef()) conf->erase("");
  if (!o.skip_keys.is_undef()) {
    if (o.skip_keys.is_list()) {
      for (const auto& k : o.skip_keys.as_list()) conf->erase(to_text(k));
    } else if (o.skip_keys.is_map()) {
      for (const auto& k : o.skip_keys.as_map().keys()) conf->erase(k);
    } else {
      return Unexpected("The skip_keys option must be a list or a map.");
    }
  }
  return conf;
}

Parsed parse(std::string text, const Opts& o) {
  bool has_cr = text.find('\r') != std::string::npos;
  auto conf = std::make_shared<Map>();
  try {
    remove_comments(text, has_cr, o);
    bool fast = !o.limit && o.prune.empty() && !o.hash_of_arr && !o.delimiter.empty();
    if (fast) {
      Splitter split(o.delimiter);
      if (o.allow_undef)
        o.reverse ? parse_fast<true, true>(text, has_cr, split, *conf)
                  : parse_fast<true, false>(text, has_cr, split, *conf);
      else
        o.reverse ? parse_fast<false, true>(text, has_cr, split, *conf)
                  : parse_fast<false, false>(text, has_cr, split, *conf);
    } else {
      parse_general(text, has_cr, o, *conf);
    }
  } catch (const std::exception& e) {
    std::string err = get_string(e);
    Logger::tnlog("The configuration parser for delimiter “" + o.delimiter + "” and comment “" +
                      o.comment.value_or("") + "” failed: " + err,
                  "error", SERVICE, true);
    return Unexpected(err);
  }
  return finish(std::move(conf), o);
}

Parsed parse_handle(Handle& fh, const Opts& o) {
  std::string text;
  try {
    LoadFile::ReadFast::read_all_fast(fh, text);
  } catch (const std::exception& e) {
    return Unexpected(get_string(e));
  }
  return parse(std::move(text), o);
}

Loaded failed(const Opts& o, std::string message) {
  Loaded r;
  if (o.keep_locked_open) r.message = std::move(message);
  return r;
}

bool readable_by_euid(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

// The shared body of both loadConfig forms, once the target map is known.
Loaded load_into(std::string_view file_view, MapPtr target, const Opts& o) {
  ErrnoGuard keep_errno;
  std::string file(file_view);
  auto opened = std::make_shared<Handle>();
  SafeFile::LockResult lock;
  bool locking = o.keep_locked_open || o.rw;
  if (locking) {
    lock = SafeFile::safeopen(*opened, "+<", file);
  } else {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) *opened = Handle(fd, file);
  }
  if (!opened->is_open() || (locking && !lock)) {
    int err = errno;
    std::string error = err ? errno_text(err) : UNKNOWN_ERROR;
    std::string message;
    if (seams.geteuid() != 0 && !o.skip_readable_check && !readable_by_euid(file)) {
      message =
          "The file “" + file + "” is not readable by uid " + std::to_string(seams.geteuid()) + ": " + error;
      Debug::log_warn(message);
    } else {
      message = std::string("Failed to ") + (locking ? "lock and open" : "open") + " “" + file + "” (uid " +
                std::to_string(seams.getuid()) + ", euid " + std::to_string(seams.geteuid()) + "): " + error;
      Logger::tnlog(message, "error", SERVICE, true);
    }
    return failed(o, message);
  }
  Parsed parsed = parse_handle(*opened, o);
  if (locking && !o.keep_locked_open) SafeFile::safeclose(*opened, lock);
  if (!parsed) {
    std::string message = "The system failed to parse “" + file + "”: " + parsed.error();
    Logger::tnlog(message, "error", SERVICE, true);
    if (o.keep_locked_open) SafeFile::safeclose(*opened, lock);
    return failed(o, message);
  }
  for (auto& [k, v] : *parsed.value()) target->set(k, std::move(v));
  Loaded r;
  r.conf = std::move(target);
  if (o.keep_locked_open) {
    r.fh = std::move(opened);
    r.lock = lock;
    r.message = LOCKED_OK;
  }
  return r;
}

// Steps before the target is prepared: name and time checks. Nothing when the call goes on.
std::optional<Loaded> precheck(std::string_view file, const Opts& o) {
  if (file.empty() || file.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
    std::string message = "The configuration file name is invalid.";
    Debug::log_warn(message);
    return failed(o, message);
  }
  ErrnoGuard keep_errno;
  auto st = NanoStat::stat(std::string(file));
  if (!st || st->mtime == 0) {
    std::string message = "The file “" + std::string(file) + "” cannot be read: " +
                          (st ? std::string("its modification time is 0") : errno_text(errno));
    return failed(o, message);
  }
  return std::nullopt;
}

Opts resolve_and_take(const Value& delimiter, const Value& comment, const Value& prune,
                      const Value& allow_undef, const Value& options) {
  // empty_is_invalid belongs to the cache operations only; the caller's map loses it.
  if (options.is_map()) options.as_map().erase("empty_is_invalid");
  return resolve(delimiter, comment, prune, allow_undef, options);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& COMMON_CACHE_NAMES() {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"=__^\\s*[#;]____0__", "default"},      {"=__^\\s*[#;]____1__", "undef"},
      {"=__^\\s*[#;]__\\s+__0__", "pruned"},   {"=__^\\s*[#;]__\\s+__1__", "pruned_undef"},
      {": __^\\s*[#;]____0__", "colon_space"}, {":__^\\s*[#;]____0__", "colon"},
      {"\\s+__^\\s*[#;]____0__", "space"},
  };
  return names;
}

Loaded loadConfig(std::string_view file, const Value& target, const Value& delimiter, const Value& comment,
                  const Value& regexp_to_preprune, const Value& allow_undef_values, const Value& options) {
  Opts o = resolve_and_take(delimiter, comment, regexp_to_preprune, allow_undef_values, options);
  if (auto early = precheck(file, o)) return *early;
  MapPtr map;
  if (target.is_map()) {
    map = target.map_ptr();
  } else if (target.is_undef() || (target.is_number() && to_number(target) == -1)) {
    map = std::make_shared<Map>();
  } else {
    std::string message = "loadConfig needs a map, -1 or nothing as the target of its results.";
    Debug::log_warn(message);
    return failed(o, message);
  }
  return load_into(file, std::move(map), o);
}

Loaded loadConfig(std::string_view file, Value* target, const Value& delimiter, const Value& comment,
                  const Value& regexp_to_preprune, const Value& allow_undef_values, const Value& options) {
  if (!target)
    return loadConfig(file, Value(-1), delimiter, comment, regexp_to_preprune, allow_undef_values, options);
  Opts o = resolve_and_take(delimiter, comment, regexp_to_preprune, allow_undef_values, options);
  if (auto early = precheck(file, o)) return *early;
  if (!target->is_map()) {
    Debug::log_warn("The target given is not a map.");
    *target = Value(std::make_shared<Map>());
  }
  return load_into(file, target->map_ptr(), o);
}

Parsed parse_from_filehandle(Handle& fh, const Value& options) {
  Opts o = resolve(Value(), Value(), Value(), Value(), options);
  return parse_handle(fh, o);
}

Parsed _parse_text(std::string text, const Value& options) {
  return parse(std::move(text), resolve(Value(), Value(), Value(), Value(), options));
}

std::string default_product_dir(std::optional<std::string> dir) {
  if (dir) product_dir_override = std::move(dir);
  return product_dir_override ? *product_dir_override : Paths::rooted("/var/tavrin");
}

std::string _option_signature(const Value& options) {
  Opts o = resolve(Value(), Value(), Value(), Value(), options);
  Map extra;
  if (options.is_map()) {
    for (const auto& [k, v] : options.as_map()) {
      if (k == "delimiter" || k == "comment" || k == "regexp_to_preprune" || k == "allow_undef_values" ||
          k == "cache_dir" || k == "file" || k == "rw" || k == "keep_locked_open" ||
          k == "skip_readable_check" || k == "empty_is_invalid")
        continue;
      extra.set(k, v);
    }
  }
  std::string comment = o.comment ? *o.comment : NO_COMMENTS;
  return o.delimiter + "__" + comment + "__" + o.prune + "__" + (o.allow_undef ? "1" : "0") + "__" +
         Hash::Stringify::sorted_hashref_string(extra);
}

std::string get_cache_file(const Value& options) {
  const Value* dir = option(options, "cache_dir");
  const Value* file = option(options, "file");
  std::string name = file ? to_text(*file) : "";
  for (char& c : name)
    if (c == '/') c = '_';
  std::string sig = _option_signature(options);
  std::string short_name;
  for (const auto& [s, n] : COMMON_CACHE_NAMES())
    if (s == sig) short_name = n;
  if (short_name.empty()) short_name = Hash::get_fastest_hash(sig);
  return (dir ? to_text(*dir) : std::string()) + "/" + name + "___" + short_name;
}

int _compare_times(double a, double b) {
  if (a == std::floor(a) || b == std::floor(b)) {
    a = std::floor(a);
    b = std::floor(b);
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

CacheLoad load_from_cache_if_valid(std::string_view cache_file, std::string_view file, const Value& conf_ref,
                                   bool load_into_conf_ref, double filesys_mtime, bool empty_is_invalid) {
  ErrnoGuard keep_errno;
  std::string path(cache_file);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err != ENOENT)
      Debug::log_warn("The system failed to open the cache “" + path + "”: " + errno_text(err));
    return Unexpected("The cache file does not open: " + errno_text(err));
  }
  Handle fh(fd, path);
  if (filesys_mtime == 0) return Unexpected("The source file has no modification time.");
  auto st = NanoStat::fstat(fh.fd());
  if (!st) return Unexpected("The cache file has no status.");
  if (_compare_times(st->mtime, filesys_mtime) <= 0)
    return Unexpected("The cache file is not newer than " + std::string(file) + ".");
  if (_compare_times(TimeHiRes::time(), st->mtime) <= 0)
    return Unexpected("The cache file is dated in the future.");
  Value data = JSON::FailOK::LoadFile(fh, path);
  if (!data.is_map()) return Unexpected("The cache file holds no JSON map.");
  if (empty_is_invalid && data.as_map().empty()) return Unexpected("The cache file is empty.");
  if (load_into_conf_ref && conf_ref.is_map()) {
    for (auto& [k, v] : data.as_map()) conf_ref.as_map().set(k, v);
    return conf_ref.map_ptr();
  }
  return data.map_ptr();
}

int write_cache(std::string_view cache_file, std::string_view cache_dir, std::string_view homedir,
                bool is_root, const Value& data) {
  ErrnoGuard keep_errno;
  std::string dir(cache_dir);
  std::string home(homedir);
  // Creates the cache folder and writes the file; gives the failure, empty when all went well.
  auto create_and_write = [&]() -> std::string {
    if (!is_root && !home.empty() && dir.size() > home.size() && dir.compare(0, home.size(), home) == 0 &&
        dir[home.size()] == '/') {
      // Each folder between the home folder and the cache folder is the user's own, 0700.
      std::size_t pos = home.size();
      while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        std::string part = dir.substr(0, pos);
        if (!SafeDir::safemkdir(part, Value(static_cast<int>(CACHE_DIR_PERMS))))
          return "The system failed to create “" + part + "”: " + errno_text(errno);
      }
    } else if (!SafeDir::safemkdir(dir, Value(static_cast<int>(CACHE_DIR_PERMS)))) {
      return "The system failed to create “" + dir + "”: " + errno_text(errno);
    }
    if (!FileUtils::Write::JSON::Lazy::write_file(cache_file, data, CACHE_FILE_PERMS))
      return "JSON support is not loaded.";
    return {};
  };
  std::string failure;
  try {
    failure = create_and_write();
  } catch (const std::exception& e) {
    failure = get_string(e);
  }
  if (!failure.empty()) {
    Debug::log_warn("The system failed to write the cache “" + std::string(cache_file) + "”: " + failure);
    ::unlink(std::string(cache_file).c_str());
  }
  return 1;
}

}  // namespace Tavrin::Config::LoadConfig
