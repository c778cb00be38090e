/*
 * Finds the web server program, runs it with the version option and reduces its output to a short
 * key and a decimal version string. Each step asks the one before it: the decimal string needs the
 * key, the key needs the full version, and the full version needs find_httpd() when the caller
 * names no program. The base directory and the key sit in one State, which the registered callback
 * replaces with an empty one.
 */
#include "Tavrin/HttpUtils/Version.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "Tavrin/ConfigFiles/Apache.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/GlobalCache.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Regex.hpp"

namespace Tavrin::HttpUtils::Version {

namespace {

constexpr const char* kProgramSuffix = "/bin/httpd";
constexpr const char* kVersionOption = "-v";
constexpr const char* kCacheName = "apache";

std::optional<std::string> cached_run(const std::string& program, const std::string& option) {
  return GlobalCache::cachedcommand(kCacheName, program, {option});
}

struct State {
  std::optional<std::string> key;
  std::optional<std::string> base;
};
State& state() {
  static State s;
  return s;
}
ProcessStateRegistrar registrar("Tavrin::HttpUtils::Version", [] { state() = State(); });

bool exists(const std::string& path) {
  ErrnoGuard keep;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Settings settings{.run_version = cached_run};

std::string default_httpd_dir(std::optional<std::string> dir) {
  auto& s = state();
  if (dir)
    s.base = std::move(dir);
  else if (!s.base)
    s.base = ConfigFiles::apache_paths_facade()->dir_base();
  return *s.base;
}

std::string find_httpd() {
  auto paths = ConfigFiles::apache_paths_facade();
  // This call also settles the base: with none remembered, default_httpd_dir() stores dir_base,
  // and later calls compare against that stored value.
  std::string base = default_httpd_dir();
  std::string program = base == paths->dir_base() ? paths->bin_httpd() : base + kProgramSuffix;
  return exists(program) ? program : std::string();
}

std::optional<std::string> get_httpd_version(std::optional<std::string> program_in) {
  std::string program = program_in ? *program_in : find_httpd();
  {
    ErrnoGuard keep;
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) return std::nullopt;
  }
  auto output = settings.run_version ? settings.run_version(program, kVersionOption) : std::nullopt;
  if (!output) return std::nullopt;
  // Compiled once, on first use. From "Apache/2.4.57 (Unix)" group 1 gives "2.4.57"; a version
  // with only two parts does not match.
  static const Regex version("Apache/(\\d+\\.\\d+\\.\\d+)");
  auto m = version.search(*output);
  if (!m) return std::nullopt;
  return std::string(m->group(1));
}

std::optional<std::string> get_current_apache_version_key(std::optional<std::string> program) {
  auto& s = state();
  // A remembered key answers before `program` is looked at, so the argument matters only until a
  // key is found or after clear_cache().
  if (s.key) return s.key;
  auto version = get_httpd_version(std::move(program));
  if (!version) return std::nullopt;
  static const struct {
    Regex pattern;
    const char* key;
  } keys[] = {{Regex("1[.]3[.]"), "1"},
              {Regex("2[.]0[.]"), "2"},
              {Regex("2[.]2[.]"), "2_2"},
              {Regex("2[.]4[.]"), "2_4"}};
  for (const auto& k : keys) {
    // "2.4.57" matches the last pattern and gives "2_4". "2.3.1" matches none, so nothing is
    // stored and the next call looks again.
    if (k.pattern.test(*version)) {
      s.key = k.key;
      return s.key;
    }
  }
  return std::nullopt;
}

std::optional<std::string> get_current_apache_uri_version(std::optional<std::string> program) {
  auto key = get_current_apache_version_key(std::move(program));
  if (!key) return std::nullopt;
  if (*key == "1") return "1.3";
  if (*key == "2") return "2.0";
  if (*key == "2_2") return "2.2";
  if (*key == "2_4") return "2.4";
  return std::nullopt;
}

void clear_cache() {
  state().key.reset();
}

}  // namespace Tavrin::HttpUtils::Version
