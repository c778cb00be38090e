// Tavrin::Binaries: where every external program that the product runs is installed, so that no
// caller depends on a search path. Programs the product ships (its script runtime, its PHP
// builds, other outside tools) and programs of the operating system are listed in tables of
// name and folder; `path` turns a name into the full path. The installer's helpers that link
// the product's programs into the shared program folders live here too.
//
// The folder constants are the installed layout. Everything that touches or returns a real
// location puts it below the well-known paths root (Tavrin::Paths), so tests can build a tree.
//
//   std::string client = *Tavrin::Binaries::path("clamdscan");   // "/usr/bin/clamdscan"
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tavrin::Binaries {

inline constexpr int SCRIPT_RUNTIME_MAJOR = 536;
inline constexpr int SCRIPT_RUNTIME_LEGACY_MAJOR = 532;
inline constexpr int PHP_MAJOR = 81;
inline constexpr int PHP_LEGACY_MAJOR = 74;

inline constexpr const char* SYSTEM_BIN = "/usr/bin";
inline constexpr const char* SYSTEM_SBIN = "/usr/sbin";
// The base folders of older systems that have not merged them into /usr.
inline constexpr const char* CENTOS6_BIN = "/bin";
inline constexpr const char* CENTOS6_SBIN = "/sbin";
inline constexpr const char* LOCAL_BIN = "/usr/local/bin";
inline constexpr const char* THIRD_PARTY = "/usr/local/tavrin/3rdparty";
inline constexpr const char* THIRD_PARTY_BIN = "/usr/local/tavrin/3rdparty/bin";
inline constexpr const char* TAVRIN_SCRIPT_RUNTIME = "/usr/local/tavrin/3rdparty/lang/536";
inline constexpr const char* TAVRIN_SCRIPT_RUNTIME_BIN = "/usr/local/tavrin/3rdparty/lang/536/bin";
inline constexpr const char* TAVRIN_SCRIPT_RUNTIME_SBIN = "/usr/local/tavrin/3rdparty/lang/536/sbin";
inline constexpr const char* TAVRIN_SCRIPT_RUNTIME_LEGACY = "/usr/local/tavrin/3rdparty/lang/532";
inline constexpr const char* TAVRIN_PHP = "/usr/local/tavrin/3rdparty/php/81";
inline constexpr const char* TAVRIN_PHP_BIN = "/usr/local/tavrin/3rdparty/php/81/bin";
inline constexpr const char* TAVRIN_PHP_LEGACY = "/usr/local/tavrin/3rdparty/php/74";
inline constexpr const char* TAVRIN_PHP_LEGACY_BIN = "/usr/local/tavrin/3rdparty/php/74/bin";
inline constexpr const char* TAVRIN_PHP_UNVERSIONED = "/usr/local/tavrin/3rdparty/php/unversioned";

struct Settings {
  // When true, LOG prints (the installer's progress reports).
  bool VERBOSE = false;
  // Name and folder pairs set at run time; they win over every table.
  std::vector<std::pair<std::string, std::string>> _OVERRIDES;
  // Where LOG prints: the installer's standard output.
  std::FILE* out = stdout;
};
extern Settings settings;

// Program name to the folder (installed layout) that holds it.
using Locations = std::map<std::string, std::string>;

// The full path of a program: its folder below the paths root, "/", the name. Nothing for an
// empty name; raises (with a call trace) when no table knows the name.
std::optional<std::string> path(std::string_view name);

// For a product program, its folder (as path gives it) without a trailing "/bin"; else nothing.
std::optional<std::string> get_prefix(std::string_view name);

// The product's PHP version: PHP_MAJOR when its current PHP program is executable, else
// PHP_LEGACY_MAJOR; flat gives "81", otherwise "8.1".
std::string get_php_version(bool flat = false);
// The folder of the current PHP build with a closing "/" ("/usr/local/tavrin/3rdparty/php/81/").
std::string get_php_3rdparty_dir();

// The product's programs with its PHP programs; the system programs.
Locations thirdparty_binary_locations();
const Locations& system_bin_locations();
// The folder of a program whose folder differs between systems, else nothing; an empty name
// raises.
std::optional<std::string> dynamic_bin_location(std::string_view name);

// The product's programs (the overrides applied last) and its PHP programs.
Locations _get_thirdparty_binary_locations_static();
Locations dynamic_vars();

// Product programs whose absence the installer does not report.
const std::vector<std::string>& optional_binaries();
// Product programs the installer links into SYSTEM_BIN.
const std::vector<std::string>& binaries_to_symlink_into_system_bin();
// Product programs installed under another name (name to file name); empty.
const std::map<std::string, std::string>& thirdparty_binary_names();

// Links every product program that lives elsewhere into THIRD_PARTY_BIN, replacing wrong
// entries. True when every needed link was made; never raises.
bool symlink_into_3rdparty_bin();
// Links the programs of binaries_to_symlink_into_system_bin into SYSTEM_BIN where nothing is
// there yet. True when every link was made; never raises.
bool symlink_thirdparty_into_system_bin();

// Prints the text and a line end when VERBOSE is set and the text is given.
void LOG(std::optional<std::string_view> text);

}  // namespace Tavrin::Binaries
