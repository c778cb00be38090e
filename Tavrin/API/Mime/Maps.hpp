// The MIME and handler maps of the MIME interface (Tavrin::API::Mime): what the web server's
// configuration and the account's own .htaccess file say about types and handlers.
//
// The system MIME map comes from a built-in table, the web server's MIME types file and the
// "addtype" lines of its resource configuration file, and is kept in a per-user cache file for
// less than a day; a change to any of the web server's three configuration files invalidates
// the cache at once. The other maps are read afresh on every call. None of these raises.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::API::Mime {

// MIME type (as written) to its extensions, separated by single blanks.
using MimeMap = std::map<std::string, std::string>;
// The text after the handler name of an AddHandler line (usually extensions) to the handler.
using HandlerMap = std::map<std::string, std::string>;

// The separator of extension lists.
inline constexpr char EXTENSION_SEPARATOR = ' ';
// The name of the system MIME map's cache.
inline constexpr std::string_view CACHE_NAME = "mime_types";
// Seconds a cache file stays valid.
inline constexpr time_t CACHE_TTL = 86400;
// A cache holding fewer types than this is rebuilt.
inline constexpr std::size_t MIN_CACHED_TYPES = 5;

struct Settings {
  // The cache file of the system MIME map for the effective user; "" for no cache.
  std::function<std::string()> cache_file;
};
extern Settings settings;

// The built-in start of every rebuilt system MIME map and of every system handler map.
const MimeMap& system_mimes();
const HandlerMap& system_types();

// The account's .htaccess file (below the account's home directory); "" while no account home is known.
std::string _htaccess_path();

// A file's modification time in whole seconds; 0 for an empty argument ("" or "0") or a file
// that cannot be examined.
time_t _fetch_file_mtime(std::string_view path);

// What a reader of the account's .htaccess file gives: no map and no message when there was
// nothing to read; a map; or no map and a localized message naming the file.
template <class M>
struct UserMap {
  std::optional<M> map;
  std::optional<std::string> message;
};

MimeMap _system_mime();
// Nothing when the file is not readable; the map; or the message when it cannot be opened.
UserMap<MimeMap> _user_mime();
HandlerMap _system_handlers();
// Nothing when the file did not exist (it is created empty then); the map; or the message.
UserMap<HandlerMap> _user_handlers();

}  // namespace Tavrin::API::Mime
