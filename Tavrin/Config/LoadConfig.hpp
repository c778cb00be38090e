// Tavrin::Config::LoadConfig: the reader of the product's generic key-value configuration files
// (the server configuration, feature lists, the web server's paths file).
//
// The format: lines (ending at LF, or at an optional CR plus LF when the text holds a CR);
// comment lines match the comment pattern (default ^\s*[#;]; the word "off" switches comments
// off); every other line is a key and a value separated by the first match of the delimiter (a
// pattern fragment, default "="). Options choose undefined values for lines without delimiter,
// lists of all values per key, value-before-key lines, a pattern pruned from each line first, a
// key limit and keys skipped afterwards. The line parser is chosen once per call for the options
// in force, so the loop over the lines tests no option.
//
//   auto r = Tavrin::Config::LoadConfig::loadConfig("/etc/foo.conf");
//   if (r.conf) use((*r.conf)["key"]);
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tavrin/Expected.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/SafeFile.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Config::LoadConfig {

inline constexpr const char* DEFAULT_DELIMITER = "=";
inline constexpr const char* DEFAULT_COMMENT = "^\\s*[#;]";
// The comment option value that means "no comments".
inline constexpr const char* NO_COMMENTS = "off";
// Permissions of the cache folder and files of the cache operations.
inline constexpr mode_t CACHE_DIR_PERMS = 0700;
inline constexpr mode_t CACHE_FILE_PERMS = 0600;
// The boolean options, normalised to 0 when false.
inline const std::vector<std::string> BOOLEAN_OPTIONS = {"allow_undef_values", "use_hash_of_arr_refs",
                                                         "use_reverse"};

// The usual option signatures and their short cache names.
const std::vector<std::pair<std::string, std::string>>& COMMON_CACHE_NAMES();

// What loadConfig gives. conf is null when nothing was loaded. With keep_locked_open the handle
// is still open and locked and message says so (or why nothing was loaded).
struct Loaded {
  MapPtr conf;
  HandlePtr fh;
  SafeFile::LockResult lock;
  std::string message;
  explicit operator bool() const { return conf != nullptr; }
};

// Reads `file`. The target: a map value is filled (parsed pairs override its entries); -1 or
// undefined gives a fresh map; anything else is logged and the call fails. The four positional
// options are delimiter, comment, regexp_to_preprune and allow_undef_values; entries of the
// option map override them. Option map keys: use_hash_of_arr_refs, use_reverse, limit,
// skip_keys (list or map), rw, keep_locked_open, skip_readable_check, empty_is_invalid (taken
// out of the caller's map). Failures are logged and give an empty result, never an exception.
Loaded loadConfig(std::string_view file, const Value& target = Value(-1), const Value& delimiter = Value(),
                  const Value& comment = Value(), const Value& regexp_to_preprune = Value(),
                  const Value& allow_undef_values = Value(), const Value& options = Value());
// The same with a target that is replaced by a fresh map when it does not hold one (logged).
Loaded loadConfig(std::string_view file, Value* target, const Value& delimiter = Value(),
                  const Value& comment = Value(), const Value& regexp_to_preprune = Value(),
                  const Value& allow_undef_values = Value(), const Value& options = Value());

// The parse of an open handle with the same options, without opening, locking or logging:
// the map, or the error text.
using Parsed = Expected<MapPtr>;
Parsed parse_from_filehandle(Handle& fh, const Value& options = Value());
// The parse of a text (the part after reading the handle).
Parsed _parse_text(std::string text, const Value& options);

// The product configuration folder; replaced when an argument is given.
std::string default_product_dir(std::optional<std::string> dir = std::nullopt);

// --- cache operations ------------------------------------------------------------------------
// The cache path for options holding cache_dir and file (and the parsing options).
std::string get_cache_file(const Value& options);
// The option signature that names a cache file.
std::string _option_signature(const Value& options);
// The map, or the reason it is refused: valid when the cache file opens, the source time is non-zero, the
// cache is newer than the source and the clock is past the cache's time, and it holds JSON (an empty map is
// refused with empty_is_invalid). With load_into_conf_ref the map's pairs go into conf_ref (when it is a map)
// and that map is returned.
using CacheLoad = Expected<MapPtr>;
CacheLoad load_from_cache_if_valid(std::string_view cache_file, std::string_view file, const Value& conf_ref,
                                   bool load_into_conf_ref, double filesys_mtime, bool empty_is_invalid);
// Makes the cache folder (0700; for a non-root user also the folders between the home folder
// and it), then writes data as JSON (0600). Errors are logged and remove the cache file. 1.
int write_cache(std::string_view cache_file, std::string_view cache_dir, std::string_view homedir,
                bool is_root, const Value& data);
// Whether two file times count as equal or ordered: whole seconds when either is whole.
int _compare_times(double a, double b);

}  // namespace Tavrin::Config::LoadConfig
