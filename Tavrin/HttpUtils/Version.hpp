// Tavrin::HttpUtils::Version: which web server program there is and which version it runs.
//
// The version is read from the program's version output once per process (through the global
// command cache) and turned into a short key ("1", "2", "2_2", "2_4") and a version string for
// addresses ("1.3", "2.0", "2.2", "2.4").
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Tavrin::HttpUtils::Version {

struct Settings {
  // The output of one run of `program option`, or nothing when it could not be run. The default
  // goes through the global command cache.
  std::function<std::optional<std::string>(const std::string& program, const std::string& option)>
      run_version;
};
extern Settings settings;

// A directory given becomes the remembered base directory of the web server; with none
// remembered, the shared paths object's dir_base is. Returns the remembered directory.
std::string default_httpd_dir(std::optional<std::string> dir = std::nullopt);
// The web server program: the paths object's bin_httpd when the remembered base is its
// dir_base, else the remembered base's own program; "" when that path does not exist.
std::string find_httpd();
// The three-part version the program (default find_httpd()) reports; nothing when it is
// missing, not executable or reports none.
std::optional<std::string> get_httpd_version(std::optional<std::string> program = std::nullopt);
// The version key, remembered once found; nothing (and nothing remembered) for no version or an
// unknown one.
std::optional<std::string> get_current_apache_version_key(std::optional<std::string> program = std::nullopt);
inline std::optional<std::string> get_apache_short_version(
    std::optional<std::string> program = std::nullopt) {
  return get_current_apache_version_key(std::move(program));
}
// The version string of the key; nothing otherwise.
std::optional<std::string> get_current_apache_uri_version(std::optional<std::string> program = std::nullopt);
inline std::optional<std::string> get_apache_decimal_version(
    std::optional<std::string> program = std::nullopt) {
  return get_current_apache_uri_version(std::move(program));
}
// Forgets the remembered version key (the base directory stays).
void clear_cache();

}  // namespace Tavrin::HttpUtils::Version
