#include "Tavrin/API/Mime/Maps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "Tavrin/CachedCommand/Utils.hpp"
#include "Tavrin/ChildErrorStringifier.hpp"
#include "Tavrin/ConfigFiles/Apache.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/HttpUtils/Htaccess.hpp"
#include "Tavrin/Imports.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/LoadFile/AccountFile.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/StringFunc.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::API::Mime {

Settings settings{.cache_file = [] {
  return CachedCommand::Utils::get_datastore_filename(CACHE_NAME).value_or(std::string());
}};

namespace {

constexpr std::string_view kHtaccess = "/public_html/.htaccess";
constexpr const char* kOpenFailedPhrase = "Could not open the file \"[_1]\".";

using Lines = std::vector<std::string>;

// The file's lines without their line feeds; nothing (errno set) when it cannot be read.
std::optional<Lines> read_lines(const std::string& path) {
  return LoadFile::load_lines(path);
}

std::vector<std::string> split_ws(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t j = i;
    while (j < text.size() && !isspace(static_cast<unsigned char>(text[j]))) ++j;
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += EXTENSION_SEPARATOR;
    out += item;
  }
  return out;
}

std::string_view rstrip(std::string_view text) {
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Perl's false texts: an extension text of "" or "0" adds nothing.
bool empty_text(std::string_view text) {
  return text.empty() || text == "0";
}

void warn_unreadable(const std::string& path, int err) {
  Imports::logger()->warn("Could not open \"" + path + "\": " + LoadFile::AccountFile::error_text(err));
}

std::string open_failed_message(const std::string& path) {
  return Phrase{kOpenFailedPhrase, {path}}.to_string();
}

// Adds the extensions of `text` after those the map holds for the type.
void add_types(MimeMap& map, std::string_view type, std::string_view text, bool keep_first_only) {
  text = rstrip(text);
  if (empty_text(text)) return;
  std::vector<std::string> extensions;
  auto current = map.find(std::string(type));
  if (current != map.end()) extensions = split_ws(current->second);
  for (auto& e : split_ws(text)) extensions.push_back(std::move(e));
  if (keep_first_only) {
    std::set<std::string> seen;
    std::vector<std::string> unique;
    for (auto& e : extensions)
      if (seen.insert(e).second) unique.push_back(std::move(e));
    extensions = std::move(unique);
  }
  map[std::string(type)] = join(extensions);
}

// Reads "type extensions" lines of a file matching `pattern` into the map; an unreadable file
// adds nothing.
void read_types(MimeMap& map, const std::string& path, const Regex& pattern) {
  static const Regex comment("^\\s*#");
  auto lines = read_lines(path);
  if (!lines) return;
  for (const auto& line : *lines) {
    if (comment.test(line)) continue;
    if (auto m = pattern.search(line)) add_types(map, m->group(1), m->group(2), false);
  }
}

// The cache when it is valid and holds an object of extension lists; else an empty map.
MimeMap load_cache(const std::string& cache, time_t now, std::initializer_list<time_t> sources) {
  time_t cached = _fetch_file_mtime(cache);
  if (cached <= 0 || cached >= now || now - cached >= CACHE_TTL) return {};
  for (time_t source : sources)
    if (cached < source) return {};
  MimeMap map;
  try {
    // The cache lies in the account's home: a link or a FIFO in its place is not read.
    const int fd = LoadFile::AccountFile::open_regular(cache, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return {};
    Handle fh(fd, cache);
    Value data = JSON::LoadFile(fh, cache);
    if (!data.is_map()) return {};
    for (const auto& [type, list] : data.as_map()) {
      if (!list.is_scalar()) return {};
      map[type] = to_text(list);
    }
  } catch (const std::exception&) {
    return {};
  }
  return map;
}

void write_cache(const std::string& cache, const MimeMap& map) {
  Map data;
  for (const auto& [type, list] : map) data.set(type, Value(list));
  try {
    // A link the account put in the cache's place is replaced, never followed to its target.
    FileUtils::Write::overwrite(cache, JSON::Dump(Value(std::move(data))),
                                FileUtils::Write::Options{.follow_link = false});
  } catch (const std::exception& e) {
    ErrnoGuard keep;
    Imports::logger()->warn("Could not write the MIME type cache \"" + cache + "\": " + get_string_no_id(e));
    ::unlink(cache.c_str());
  }
}

}  // namespace

const MimeMap& system_mimes() {
  static const MimeMap table = {
      {"application/x-compress", ".Z"},
      {"application/x-x509-ca-cert", ".crt"},
      {"application/vnd.wap.wmlscriptc", ".wmlsc"},
      {"image/vnd.wap.wbmp", ".wbmp"},
      {"application/x-tar", ".tar"},
      {"text/html", ".shtml"},
      {"text/vnd.wap.wmlscript", ".wmls"},
      {"application/x-gzip", ".gz .tgz"},
      {"text/vnd.wap.wml", ".wml"},
      {"application/x-pkcs7-crl", ".crl"},
      {"application/vnd.wap.wmlc", ".wmlc"},
  };
  return table;
}

const HandlerMap& system_types() {
  static const HandlerMap table = {
      {".shtml", "server-parsed"},
      {".cgi .pl .plx .ppl .perl", "cgi-script"},
  };
  return table;
}

std::string _htaccess_path() {
  std::string home = SafeDir::Home::homedir_or_context("");
  return home.empty() ? std::string() : home + std::string(kHtaccess);
}

time_t _fetch_file_mtime(std::string_view path) {
  if (path.empty() || path == "0") return 0;
  ErrnoGuard keep;
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0 ? st.st_mtime : 0;
}

MimeMap _system_mime() {
  time_t now = Tavrin::now();
  auto paths = ConfigFiles::apache_paths_facade();
  const std::string srm_conf = paths->file_conf_srm_conf();
  const std::string mime_types = paths->file_conf_mime_types();
  const std::string cache = settings.cache_file ? settings.cache_file() : std::string();

  MimeMap map;
  if (!cache.empty())
    map = load_cache(
        cache, now,
        {_fetch_file_mtime(srm_conf), _fetch_file_mtime(mime_types), _fetch_file_mtime(paths->file_conf())});
  if (map.size() >= MIN_CACHED_TYPES) return map;

  map = system_mimes();
  static const Regex types_line("^(\\S+)\\s*(.*)");
  static const Regex addtype_line("^\\s*addtype\\s+(\\S+)\\s*(.*)");
  read_types(map, mime_types, types_line);
  read_types(map, srm_conf, addtype_line);
  for (auto& [type, list] : map) {
    std::vector<std::string> extensions = split_ws(list);
    std::sort(extensions.begin(), extensions.end());
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    list = join(extensions);
  }
  if (!cache.empty()) write_cache(cache, map);
  return map;
}

UserMap<MimeMap> _user_mime() {
  const std::string path = _htaccess_path();
  if (path.empty()) return {};
  {
    ErrnoGuard keep;
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return {};
  }
  auto lines = read_lines(path);
  if (!lines) {
    warn_unreadable(path, errno);
    return {std::nullopt, open_failed_message(path)};
  }
  static const Regex addtype("^\\s*addtype\\s+(\\S+)\\s+(.*)", Regex::Caseless);
  MimeMap map;
  for (const auto& line : *lines)
    if (auto m = addtype.search(line)) add_types(map, m->group(1), m->group(2), true);
  return {std::move(map), std::nullopt};
}

HandlerMap _system_handlers() {
  HandlerMap map = system_types();
  const std::string path = ConfigFiles::apache_paths_facade()->file_conf_srm_conf();
  {
    ErrnoGuard keep;
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return map;
  }
  auto lines = read_lines(path);
  if (!lines) {
    warn_unreadable(path, errno);
    return map;
  }
  static const Regex addhandler("^addhandler\\s+(\\S+)\\s*(.*)$", Regex::Caseless);
  for (const auto& line : *lines) {
    if (!line.empty() && line.front() == '#') continue;
    auto m = addhandler.search(line);
    if (!m || m->group(1).empty() || m->group(2).empty()) continue;
    map[std::string(m->group(2))] = std::string(m->group(1));
  }
  return map;
}

UserMap<HandlerMap> _user_handlers() {
  const std::string path = _htaccess_path();
  if (path.empty()) return {};
  {
    ErrnoGuard keep;
    // Created without following a link: a dangling one leads out of the account's folder.
    const int made = LoadFile::AccountFile::create_if_missing(path, HttpUtils::Htaccess::HTACCESS_PERMS);
    if (made == 1 || (made < 0 && errno == ENOENT)) return {};
  }
  auto lines = read_lines(path);
  if (!lines) {
    warn_unreadable(path, errno);
    return {std::nullopt, open_failed_message(path)};
  }
  static const Regex addhandler("^\\s*addhandler\\s+(\\S+)\\s+(\\S.*?)\\s*$", Regex::Caseless);
  HandlerMap map;
  for (const auto& line : *lines)
    if (auto m = addhandler.search(line)) map[std::string(m->group(2))] = std::string(m->group(1));
  return {std::move(map), std::nullopt};
}

}  // namespace Tavrin::API::Mime
