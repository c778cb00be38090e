/*
 * Answers questions about domains from index files in three ways. load_cache builds a whole map,
 * from the JSON copy if json_copy accepts it and otherwise by running the lines through Reader and
 * parse_line. The getters go through _get_info, which looks up one domain and keeps its split
 * fields. open_cache hands the caller a Reader that yields entries one at a time. The first two
 * keep results in g_memory, which reset_cache empties.
 */
#include "Tavrin/Config/userdata/Cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>

#include "Tavrin/Config/userdata/Constants.hpp"
#include "Tavrin/Config/userdata/Load.hpp"
#include "Tavrin/Config/userdata/UpdateCache.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileLookup.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/PwCache.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Shared.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Config::userdata::Cache {

namespace C = Constants;

Settings settings{[] { UpdateCache::update_all_users(); }};

namespace {

// Holds two independent stores: one whole index under its path, and split lines keyed by index
// path and domain. In fields, an entry without a vector records a lookup that found nothing, which
// differs from a key that was never looked up.
struct Memory {
  std::optional<std::string> path;  // the index the copy was read from
  Map data;
  std::map<std::pair<std::string, std::string>, std::optional<std::vector<std::string>>> fields;
  void clear() {
    path.reset();
    data.clear();
    fields.clear();
  }
};
Memory g_memory;
ProcessStateRegistrar g_reg("Tavrin::Config::userdata::Cache", [] { g_memory.clear(); });

std::string euid_text() {
  return std::to_string(seams.geteuid());
}

std::optional<std::string> field(const std::optional<std::string>& user, std::string_view domain, int n) {
  return _get_info(user, domain, n);
}

Value fields_value(const std::vector<std::string>& fields) {
  Value out = Value::list();
  for (const auto& f : fields) out.push(Value(f));
  return out;
}

// The JSON copy, when it may stand for the index.
std::optional<Map> json_copy(const CacheFile& index) {
  const std::string path = index.path + std::string(C::CACHE_FILE_POSTFIX);
  ErrnoGuard keep;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Both bounds are inclusive: with the index dated 100 and the clock at 200, copies dated 100 to
  // 200 are accepted, while 99 and 201 send the caller back to the index itself.
  if (st.st_mtime < index.mtime || st.st_mtime > now()) return std::nullopt;
  try {
    Value v = JSON::LoadFile(path);
    if (v.is_map()) return v.as_map();
    Debug::log_warn("The domain index copy “" + path + "” does not hold a map.");
  } catch (const std::exception& e) {
    Debug::log_warn("The domain index copy “" + path + "” could not be read: " + get_string(e));
  }
  return std::nullopt;
}

}  // namespace

// Fields are addressed by position, so an empty one must keep its place: "bob====main" gives
// "bob", "" and "main", and the type stays field 2.
std::vector<std::string> split_fields(std::string_view value) {
  return StringFunc::copies(StringFunc::split(value, "=="));
}

std::optional<Entry> parse_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == '#') return std::nullopt;
  // Splits at the first colon followed by a space, so "a.com: bob==root" gives the domain "a.com"
  // and the fields "bob" and "root". A line without that separator, or with nothing on either side
  // of it, gives no entry.
  const auto sep = line.find(": ");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  const std::string_view rest = line.substr(sep + 2);
  if (rest.empty()) return std::nullopt;
  return Entry{std::string(line.substr(0, sep)), split_fields(rest)};
}

std::string cache_path(const std::optional<std::string>& user) {
  // Without a user, root gets the index of every account and any other process falls through to
  // its own account name.
  if (!user && seams.geteuid() == 0) return C::CACHE_FILE();
  std::string name;
  if (user)
    name = *user;
  else
    name = PwCache::getusername().value_or("");
  if (name == SYSTEM_USER) throw_raw<Exceptions::Generic>("The account “" + name + "” has no domain index.");
  // Must run before the name is joined into the path below.
  Load::validate_name_or_die("user", name);
  return C::userdata_dir(name) + std::string(C::USER_CACHE_NAME);
}

std::optional<CacheFile> get_cache_file(const std::optional<std::string>& user) {
  const std::string path = cache_path(user);
  ErrnoGuard keep;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT)
      Debug::log_warn("The domain index “" + path + "” could not be examined as uid " + euid_text() + ": " +
                      errno_text(errno));
    return std::nullopt;
  }
  return CacheFile{path, st.st_mtime, st.st_uid};
}

Map load_cache(const std::optional<std::string>& user, bool permit_memory_cache) {
  const std::string path = cache_path(user);
  // Answers before the file is examined, so a held copy is returned without comparing its date
  // with the index.
  if (permit_memory_cache && g_memory.path == path) return g_memory.data;
  auto index = get_cache_file(user);
  if (!index) return Map{};

  Map result;
  if (auto copy = json_copy(*index)) {
    result = std::move(*copy);
  } else {
    int fd = ::open(index->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      Debug::log_warn("The domain index of “" + user.value_or(std::string(ROOT_USER)) +
                      "” could not be opened: " + errno_text(errno));
      return Map{};
    }
    Reader reader(Handle(fd, index->path));
    while (auto entry = reader.next()) result.set(entry->domain, fields_value(entry->fields));
  }
  // The failure returns above skip this step, so an index that could not be read is tried again on
  // the next call. Only one index is held: loading another path replaces it.
  if (permit_memory_cache) {
    g_memory.path = path;
    g_memory.data = result;
  }
  return result;
}

std::optional<std::string> _get_info(const std::optional<std::string>& user, std::string_view domain, int n) {
  if (!user && seams.geteuid() != 0) {
    Debug::log_warn("Only root may read the domain index of every account.");
    throw_raw<Exceptions::Generic>("Only root may read the domain index of every account.");
  }
  const std::string path = user ? cache_path(user) : C::CACHE_FILE();
  auto key = std::make_pair(path, std::string(domain));
  auto it = g_memory.fields.find(key);
  if (it == g_memory.fields.end()) {
    std::optional<std::vector<std::string>> fields;
    // An index entry is a single line, so a name that is empty or holds a newline is not looked
    // up. It is still stored below as not found.
    if (domain.find('\n') == std::string_view::npos && !domain.empty())
      if (auto value = FileLookup::filelookup(path, domain); value && !value->empty())
        fields = split_fields(*value);
    it = g_memory.fields.emplace(std::move(key), std::move(fields)).first;
  }
  // Covers an unknown domain, a negative number and a short line alike: field 8 of a line with
  // five fields gives nothing.
  if (!it->second || n < 0 || static_cast<std::size_t>(n) >= it->second->size()) return std::nullopt;
  return (*it->second)[static_cast<std::size_t>(n)];
}

// The getters from here on differ only in the field number and in whether a user is given. Since
// _get_info keeps the whole split line, asking for the owner after the user needs no second
// lookup.
std::optional<std::string> get_user(std::string_view user, std::string_view domain) {
  return field(std::string(user), domain, C::FIELD_USER);
}
std::optional<std::string> get_user(std::string_view domain) {
  return field(std::nullopt, domain, C::FIELD_USER);
}
std::optional<std::string> get_owner(std::string_view user, std::string_view domain) {
  return field(std::string(user), domain, C::FIELD_OWNER);
}
std::optional<std::string> get_owner(std::string_view domain) {
  return field(std::nullopt, domain, C::FIELD_OWNER);
}
std::optional<std::string> get_domain_type(std::string_view user, std::string_view domain) {
  return field(std::string(user), domain, C::FIELD_DOMAIN_TYPE);
}
std::optional<std::string> get_domain_type(std::string_view domain) {
  return field(std::nullopt, domain, C::FIELD_DOMAIN_TYPE);
}
std::optional<std::string> get_parent_domain(std::string_view user, std::string_view domain) {
  return field(std::string(user), domain, C::FIELD_PARENT_DOMAIN);
}
std::optional<std::string> get_parent_domain(std::string_view domain) {
  return field(std::nullopt, domain, C::FIELD_PARENT_DOMAIN);
}
std::optional<std::string> get_docroot(std::string_view user, std::string_view domain) {
  return field(std::string(user), domain, C::FIELD_DOCROOT);
}
std::optional<std::string> get_docroot(std::string_view domain) {
  return field(std::nullopt, domain, C::FIELD_DOCROOT);
}
std::optional<std::string> get_modsecurity_disabled(std::string_view user, std::string_view domain) {
  return field(std::string(user), domain, C::FIELD_MODSECURITY_DISABLED);
}
std::optional<std::string> get_modsecurity_disabled(std::string_view domain) {
  return field(std::nullopt, domain, C::FIELD_MODSECURITY_DISABLED);
}

std::optional<std::string> Reader::line() {
  for (;;) {
    // A line is returned with its newline, which parse_line strips. From "a\nb" this takes "a\n"
    // and leaves "b" buffered until more data or the end of the file arrives.
    if (auto nl = buf_.find('\n'); nl != std::string::npos) {
      std::string out = buf_.substr(0, nl + 1);
      buf_.erase(0, nl + 1);
      return out;
    }
    if (eof_) {
      if (buf_.empty()) return std::nullopt;
      // A last line without a newline is handed out once; emptying the buffer makes the next call
      // report the end.
      return std::exchange(buf_, std::string());
    }
    char chunk[65536];
    ssize_t n = ::read(fh_.fd(), chunk, sizeof chunk);
    // A signal that interrupts the read must not be taken for the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    buf_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Skips comments and malformed lines, so an empty result means the lines have run out, not that
// one of them failed to parse.
std::optional<Entry> Reader::next() {
  while (auto text = line())
    if (auto entry = parse_line(*text)) return entry;
  return std::nullopt;
}

ReaderPtr open_cache(const std::optional<std::string>& user) {
  const std::string path = cache_path(user);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return std::make_unique<Reader>(Handle(fd, path));
    // Only a missing file on the first attempt leads to a build. Other errors, such as denied
    // permission, end the loop at once, and so does a file still missing after the build.
    if (errno != ENOENT || attempt == 1) break;
    if (settings.update_all_users) settings.update_all_users();
  }
  return nullptr;
}

std::optional<Entry> read_cache(Reader& reader) {
  return reader.next();
}

void close_cache(ReaderPtr& reader) {
  // Destroys the reader together with its Handle and leaves the caller's pointer null, so closing
  // twice does no harm.
  reader.reset();
}

void reset_cache() {
  g_memory.clear();
}

}  // namespace Tavrin::Config::userdata::Cache
