// Tavrin::GlobalCache: read-only JSON caches prepared in the product configuration folder. A
// cache holds command outputs ("command": command line to output), file contents ("file":
// path to content) and plain values ("data"); each entry serves while the cache file is newer
// than its source, else the real command or file answers. A cache is read once per process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::GlobalCache {

struct Settings {
  // The product configuration folder; unset: /var/tavrin below the paths root.
  std::optional<std::string> PRODUCT_CONF_DIR;
};
extern Settings settings;

// The cache file of a name; nothing for a name that cannot be a file name.
std::optional<std::string> cache_file(std::string_view name);

// The value under "data" when present and the cache file is newer than min_time; else undefined.
Value data(std::string_view name, std::string_view key, double min_time = 0);
// The cached output of the command line when the cache is newer than the program's
// modification and status-change times; else Tavrin::CachedCommand::cachedcommand.
std::optional<std::string> cachedcommand(std::string_view name, std::string_view program,
                                         const std::vector<std::string>& args = {});
// The cached output while the cache file is younger than max_age seconds; else
// Tavrin::CachedCommand::cachedmcommand.
std::optional<std::string> cachedmcommand(std::string_view name, double max_age, std::string_view program,
                                          const std::vector<std::string>& args = {});
// The cached content when the cache is newer than file_time (default: the file's modification
// time, 0 when missing); else the file read by Tavrin::LoadFile::loadfile (undefined on failure).
Value loadfile(std::string_view name, std::string_view path, std::optional<double> file_time = std::nullopt);
// The cache file's time, or nothing (no cache file, or one that held no JSON object).
std::optional<double> get_cache_mtime(std::string_view name);
// Forgets every loaded cache.
void clearcache();
// Sets the folder when one is given; returns it.
std::string default_product_dir(std::optional<std::string> dir = std::nullopt);

// The key of a command line in the "command" map.
std::string _command_key(std::string_view program, const std::vector<std::string>& args);

}  // namespace Tavrin::GlobalCache
