/*
 * Maps a feature list name to a file and reads its pairs. load_featurelist parses the file in this
 * process first and turns to the privileged service only when that gives no pairs and the file
 * exists but cannot be read. featurelist_file picks the path for loading, while is_feature_list
 * looks in the feature-list folder alone.
 */
#include "Tavrin/Features/Load.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "Tavrin/AdminBin/Call.hpp"
#include "Tavrin/Config/LoadConfig.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Team/Constants.hpp"

namespace Tavrin::Features::Load {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The unsigned type matters: with signed char, UTF-8 bytes from 0x80 up would be negative and fall
// under 0x20.
bool has_forbidden_character(std::string_view name) {
  for (unsigned char c : name)
    if (c == SEPARATOR || c < 0x20 || c == 0x7f) return true;
  return false;
}

bool readable(const std::string& path) {
  // AT_EACCESS tests the effective uid, as the geteuid checks below do; the default would test the
  // real one.
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

}  // namespace

std::string feature_list_dir() {
  return ConfigFiles::FEATURES_DIR();
}
std::string feature_list_team_dir() {
  return Team::Constants::TEAM_FEATURES_DIR();
}

std::string featurelist_file(std::string_view name) {
  // A team path with "/../" in it falls through to the separator test and raises.
  if (starts_with(name, feature_list_team_dir() + "/") && name.find("/../") == std::string_view::npos)
    return std::string(name);
  if (name.find(SEPARATOR) != std::string_view::npos)
    throw_raw<Exceptions::Generic>("The feature list name “" + std::string(name) + "” is not valid.");
  return feature_list_dir() + "/" + std::string(name);
}

MapPtr load_featurelist(std::string_view name, std::optional<std::string> delimiter) {
  std::string file = featurelist_file(name);
  Config::LoadConfig::Loaded loaded = Config::LoadConfig::loadConfig(
      file, Value(-1), Value(delimiter ? *delimiter : std::string(DEFAULT_DELIMITER)), Value(),
      Value("\\s+"));
  if (loaded.conf && !loaded.conf->empty()) return loaded.conf;
  if (seams.geteuid() != 0 && ::access(file.c_str(), F_OK) == 0 && !readable(file)) {
    auto answer = AdminBin::Call::call("admin", "feature", "LOADFEATUREFILE",
                                       List{Value(name), Value(delimiter ? *delimiter : DEFAULT_DELIMITER)});
    if (answer && answer->is_map()) return answer->map_ptr();
  }
  return loaded.conf;
}

Map load_feature_file(std::string_view name, std::optional<std::string> delimiter) {
  MapPtr m = load_featurelist(name, std::move(delimiter));
  return m ? *m : Map{};
}

bool is_feature_list(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || has_forbidden_character(name)) return false;
  return ::access((feature_list_dir() + "/" + std::string(name)).c_str(), F_OK) == 0;
}

// Only a test: nothing is loaded and no mode changes. With effective uid 0 the name is not
// examined, so a bad one does not raise.
bool load_and_fix_perms(std::string_view name) {
  return seams.geteuid() != 0 && !readable(featurelist_file(name));
}

}  // namespace Tavrin::Features::Load
