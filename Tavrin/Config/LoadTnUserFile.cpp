#include "Tavrin/Config/LoadTnUserFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "Tavrin/Conf.hpp"
#include "Tavrin/Config/Constants.hpp"
#include "Tavrin/Config/SourceIdentity.hpp"
#include "Tavrin/Config/TnUser/Defaults.hpp"
#include "Tavrin/Config/Username.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/DB/Utils.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Write/JSON/Lazy.hpp"
#include "Tavrin/JSON/FailOK.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Config::LoadTnUserFile {

using TnUser::ObjectPtr;

Settings settings;

namespace {

// Keys that are computed by the loader and never taken from the file.
const std::set<std::string, std::less<>>& ignored_keys() {
  static const std::set<std::string, std::less<>> keys = {
      "DOMAIN",           "DOMAINS", "DEADDOMAINS",          "HOMEDIRLINKS",
      "DBOWNER",          "MTIME",   "__CACHE_DATA_VERSION", "__LOCALE_MISSING",
      SourceIdentity::KEY};
  return keys;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string trim_lower(std::string_view v) {
  std::size_t b = v.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return "";
  std::size_t e = v.find_last_not_of(" \t\r\n\f\v");
  std::string out(v.substr(b, e - b + 1));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_homedir_key(std::string_view key) {
  static const Regex re("\\A HOMEDIRPATHS \\d* \\z", Regex::Extended);
  return key.starts_with("HOMEDIRPATHS") && re.test(key);
}

Value sorted_list(const std::set<std::string>& items) {
  List out;
  out.reserve(items.size());
  for (const auto& s : items) out.emplace_back(s);
  return Value(std::move(out));
}

void set_dbowner(Map& m) {
  const Value* user = m.find("USER");
  if (!user) return;
  m.set("DBOWNER",
        user->is_undef() ? Value() : Value(DB::Utils::username_to_dbowner(std::string_view(to_text(*user)))));
}

timespec mtim(const struct stat& st) {
  return st.st_mtim;
}
bool ts_less(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool warn_unless(bool quiet, const std::string& message) {
  if (!quiet) Debug::log_warn(message);
  return false;
}

bool cache_usable() {
  auto& loaded = FileUtils::Write::JSON::Lazy::settings.json_loaded;
  return !loaded || loaded();
}

void debug_cache(const std::string& message) {
  if (to_number(Debug::settings.level) > 3) Debug::log_debug(Value(message));
}

// Step 5: the cached record, or null when the cache does not serve. It serves only while the
// user file is still the very file it was made from.
ObjectPtr read_cache(const std::string& cache, const struct stat& user_st) {
  int fd = ::open(cache.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    debug_cache("No cache for the user file: " + cache);
    return nullptr;
  }
  Handle fh(fd, cache);
  struct stat st;
  timespec user_time = mtim(user_st);
  timespec now = seams.realtime();
  if (::fstat(fd, &st) != 0 || ts_less(mtim(st), user_time) || ts_less(now, mtim(st))) {
    debug_cache("The cache " + cache + " is older than the user file or dated in the future.");
    return nullptr;
  }
  Value data = JSON::FailOK::LoadFile(fh, cache);
  if (!data.is_map()) return nullptr;
  Map& m = data.as_map();
  const Value* version = m.find("__CACHE_DATA_VERSION");
  if ((version ? to_number(*version) : 0) != CACHE_DATA_VERSION) {
    ::unlink(cache.c_str());
    return nullptr;
  }
  const Value* source = m.find(SourceIdentity::KEY);
  if (!source || !SourceIdentity::matches(*source, SourceIdentity::of_stat(user_st))) {
    debug_cache("The cache " + cache + " was made from another user file.");
    return nullptr;
  }
  m.erase(SourceIdentity::KEY);
  m.set("MTIME", Value(static_cast<long long>(user_time.tv_sec)));
  return TnUser::Object::adopt(data.map_ptr());
}

// Step 9: root keeps a JSON copy of the record, owned by root and the user file's group, with the
// identity of the user file it was parsed from.
void write_cache(const std::string& cache, const Map& record, const SourceIdentity::Identity& source,
                 gid_t group) {
  create_users_cache_dir();
  bool written = false;
  if (cache_usable()) {
    try {
      auto copy = std::make_shared<Map>(record);
      copy->set(SourceIdentity::KEY, SourceIdentity::to_value(source));
      written = FileUtils::Write::JSON::Lazy::write_file(cache, Value(copy), CACHE_PERMS) &&
                ::chown(cache.c_str(), 0, group ? group : static_cast<gid_t>(-1)) == 0;
    } catch (const std::exception& e) {
      Debug::log_warn("The system failed to write the cache “" + cache + "”: " + get_string(e));
    }
  }
  if (!written) ::unlink(cache.c_str());
}

[[noreturn]] void raise_missing_user(std::string_view user) {
  throw_exception<Exceptions::UserNotFound>(Map{{"name", Value(user)}});
}

ExceptionPtr open_error(const std::string& path, int err, std::string_view mode) {
  return create_exception<Exceptions::IO::FileOpenError>(
      Map{{"path", Value(path)}, {"error", Value(err)}, {"mode", Value(mode)}});
}

// An open failure: raised in either if_missing mode, warned otherwise.
void handle_open_failure(const ExceptionPtr& e, IfMissing if_missing, bool swallow_in_return_mode) {
  if (if_missing == IfMissing::Raise || (if_missing == IfMissing::Return && !swallow_in_return_mode))
    e->raise();
  if (if_missing == IfMissing::Unset) Debug::log_warn(e->to_string());
}

}  // namespace

std::string user_file(std::string_view user) {
  return ConfigFiles::tavrin_users() + "/" + std::string(user);
}
std::string users_cache_dir() {
  return ConfigFiles::tavrin_users() + CACHE_DIR_SUFFIX;
}
std::string cache_file(std::string_view user) {
  return ConfigFiles::tavrin_users() + CACHE_INFIX + std::string(user);
}

ObjectPtr parse_tnuser_file_buffer(std::string_view text) {
  auto m = std::make_shared<Map>();
  for (const auto& [k, v] : TnUser::Defaults::DEFAULTS_KV()) m->set(k, v);
  std::set<std::string> domains, dead, links;
  std::string main_domain;
  bool have_main = false;
  for (std::string_view line : StringFunc::lines(text)) {
    std::size_t first = line.find_first_not_of(" \t\r\f\v");
    if (first == std::string_view::npos || line[first] == '#') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    std::string_view value = line.substr(eq + 1);
    if (ignored_keys().count(key)) continue;
    if (key == "DNS") {
      main_domain = trim_lower(value);
      have_main = true;
    } else if (key.size() > 3 && key.starts_with("DNS") && is_digit(key[3])) {
      domains.insert(trim_lower(value));
    } else if (key.size() > 4 && key.starts_with("XDNS") && is_digit(key[4])) {
      dead.insert(trim_lower(value));
    } else if (is_homedir_key(key)) {
      links.insert(std::string(value));
    } else {
      m->set(key, Value(value));
    }
  }
  for (const auto& d : domains) dead.erase(d);
  if (have_main) {
    domains.erase(main_domain);
    m->set("DOMAIN", Value(main_domain));
  }
  set_dbowner(*m);
  if (const Value* rs = m->find("RS"); !rs || to_text(*rs).empty())
    m->set("RS", Value(Conf().tavrin_theme()));
  if (const Value* locale = m->find("LOCALE"); !locale || !truthy(*locale)) {
    m->set("LOCALE", Value(DEFAULT_LOCALE));
    m->set("__LOCALE_MISSING", Value(1));
  }
  m->set("DOMAINS", sorted_list(domains));
  m->set("DEADDOMAINS", sorted_list(dead));
  m->set("HOMEDIRLINKS", sorted_list(links));
  return TnUser::Object::adopt(std::move(m));
}

ObjectPtr parse_tnuser_file(Handle& fh) {
  std::string text;
  LoadFile::ReadFast::read_all_fast(fh, text);
  return parse_tnuser_file_buffer(text);
}

ObjectPtr _admin_record() {
  auto m = std::make_shared<Map>();
  for (const auto& [k, v] : TnUser::Defaults::DEFAULTS_KV()) m->set(k, v);
  m->set("DOMAINS", Value::list());
  m->set("DEADDOMAINS", Value::list());
  m->set("HOMEDIRLINKS", Value::list());
  m->set("HASCGI", Value(1));
  m->set("PLAN", Value("root_admin"));
  m->set("MAXADDON", Value(TnUser::Defaults::UNLIMITED));
  m->set("MAXPARK", Value(TnUser::Defaults::UNLIMITED));
  m->set("RS", Value(Constants::DEFAULT_TAVRIN_THEME));
  m->set("LOCALE", Value(DEFAULT_LOCALE));
  m->set("USER", Value(ADMIN_NAME));
  return TnUser::Object::adopt(std::move(m));
}

LoadResult _load(std::string_view user, const Options& options, IfMissing if_missing) {
  ErrnoGuard keep_errno;
  LoadResult none;
  // 1. The name becomes a path: refuse anything that could leave the users folder.
  if (!Username::is_valid(user)) {
    Debug::log_warn("The user file loader was given an invalid user name.");
    if (if_missing != IfMissing::Unset) raise_missing_user("");
    return none;
  }
  // 2. Another file than the user's own is parsed without the user's cache.
  const std::string own = user_file(user);
  const std::string file = options.file ? *options.file : own;
  const bool use_cache = cache_usable() && file == own;
  const std::string cache = cache_file(user);

  // 3.
  struct stat st {};
  bool have_st = ::stat(file.c_str(), &st) == 0;
  int stat_errno = have_st ? 0 : errno;
  if (!have_st && if_missing != IfMissing::Unset) {
    if (stat_errno == ENOENT) {
      if (if_missing == IfMissing::Return) return none;
      raise_missing_user(user);
    }
    throw_raw<Exceptions::IO::StatError>(
        "The system failed to obtain the status of “" + file + "”: " + errno_text(stat_errno),
        Map{{"path", Value(file)}, {"error", Value(stat_errno)}});
  }

  // 4.
  auto fh = std::make_shared<Handle>();
  SafeFile::LockResult lock;
  if (options.lock) {
    const char* mode = (!have_st && stat_errno == ENOENT) ? MODE_CREATE : MODE_EXISTING;
    lock = SafeFile::safeopen(*fh, mode, file);
    if (!lock || !fh->is_open()) {
      handle_open_failure(open_error(file, errno, mode), if_missing, true);
      return none;
    }
  } else if (!have_st || st.st_size == 0) {
    if (user == ADMIN_NAME) return LoadResult{nullptr, {}, _admin_record()};
    warn_unless(options.quiet, "The user file “" + file + "” is missing or empty.");
    return none;
  }

  // 5.
  if (use_cache && have_st) {
    if (ObjectPtr cached = read_cache(cache, st)) {
      if (options.lock) return LoadResult{fh, lock, cached};
      return LoadResult{nullptr, {}, cached};
    }
  }

  // 6.
  if (!fh->is_open()) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      handle_open_failure(open_error(file, errno, "<"), if_missing, false);
      return none;
    }
    *fh = Handle(fd, file);
  }

  // 7. The identity is taken before the read: a change during the read or after it gives the
  // file another identity than the one the cache records.
  const std::optional<SourceIdentity::Identity> source = SourceIdentity::of_fd(fh->fd());
  ObjectPtr record;
  try {
    record = parse_tnuser_file(*fh);
  } catch (const std::exception& e) {
    Debug::log_warn("The system failed to parse the user file “" + file + "”: " + get_string(e));
    if (options.lock) SafeFile::safeclose(*fh, lock);
    return none;
  }

  // 8.
  Map& m = record->map();
  m.set("USER", Value(user));
  set_dbowner(m);
  m.set("__CACHE_DATA_VERSION", Value(CACHE_DATA_VERSION));

  // 9.
  if (settings.before_cache_write) settings.before_cache_write();
  if (seams.geteuid() == 0 && use_cache) {
    if (source)
      write_cache(cache, m, *source, have_st ? st.st_gid : 0);
    else
      ::unlink(cache.c_str());
  }

  // 10.
  struct stat now_st;
  m.set("MTIME", Value(static_cast<long long>(::fstat(fh->fd(), &now_st) == 0 ? now_st.st_mtim.tv_sec : 0)));

  // 11.
  if (options.lock) {
    ::lseek(fh->fd(), 0, SEEK_SET);
    return LoadResult{fh, lock, record};
  }
  return LoadResult{nullptr, {}, record};
}

ObjectPtr load(std::string_view user, const Options& options) {
  Options plain = options;
  plain.lock = false;
  LoadResult r = _load(user, plain);
  if (r.record) return r.record;
  if (!options.quiet)
    Debug::log_warn("The system could not load the account record of “" + std::string(user) + "”.");
  return TnUser::Object::adopt(std::make_shared<Map>());
}

ObjectPtr loadtnuserfile(std::string_view user) {
  return load(user);
}

ObjectPtr load_or_die(std::string_view user) {
  LoadResult r = _load(user, Options{}, IfMissing::Raise);
  if (!r.record) raise_missing_user(user);
  return r.record;
}

ObjectPtr load_if_exists(std::string_view user) {
  return _load(user, Options{}, IfMissing::Return).record;
}

ObjectPtr load_file(std::string_view path) {
  std::string file(path);
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) open_error(file, errno, "<")->raise();
  Handle fh(fd, file);
  return parse_tnuser_file(fh);
}

std::optional<Locked> _load_locked(std::string_view user) {
  Options o;
  o.lock = true;
  LoadResult r = _load(user, o);
  if (!r.fh || !r.lock || !r.record) return std::nullopt;
  return Locked{r.fh, r.lock, r.record};
}

bool clear_cache(std::string_view user) {
  ErrnoGuard keep_errno;
  if (!Username::is_valid(user)) return false;
  return ::unlink(cache_file(user).c_str()) == 0;
}

void create_users_cache_dir() {
  ErrnoGuard keep_errno;
  const std::string dir = users_cache_dir();
  struct stat st;
  if (::lstat(dir.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    const std::string aside = dir + MISPLACED_SUFFIX;
    ::unlink(aside.c_str());
    if (::rename(dir.c_str(), aside.c_str()) != 0)
      Debug::log_warn("The system failed to move “" + dir + "” aside: " + errno_text(errno));
  }
  if (::lstat(dir.c_str(), &st) != 0) SafeDir::safemkdir(dir);
}

}  // namespace Tavrin::Config::LoadTnUserFile
