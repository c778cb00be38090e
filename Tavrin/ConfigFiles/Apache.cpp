#include "Tavrin/ConfigFiles/Apache.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Tavrin/Config/Httpd/Paths.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::ConfigFiles {

namespace {

constexpr std::string_view kModule = "Tavrin::ConfigFiles::Apache";
constexpr std::string_view kFacadeName = "apache_paths_facade";
constexpr const char* kDefaultBase = "/usr/local/apache";

struct State {
  std::map<std::string, ApachePtr> table;
  ApachePtr shared;
};
State& state() {
  static State s;
  return s;
}
ProcessStateRegistrar registrar("Tavrin::ConfigFiles::Apache", [] { state() = State(); });

LoadModule::ModuleRegistrar module(std::string(kModule), {.load = [] {}, .import = Apache::import});

time_t mtime_of(const std::string& path) {
  ErrnoGuard keep;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

std::map<std::string, std::string> template_fields() {
  const std::string base = Paths::rooted(kDefaultBase);
  const std::string logs = base + "/logs";
  const std::string conf = base + "/conf";
  return {
      {"dir_base", base},
      {"dir_logs", logs},
      {"dir_domlogs", base + "/domlogs"},
      {"dir_modules", base + "/modules"},
      {"dir_run", logs},
      {"dir_conf", conf},
      {"dir_conf_includes", conf + "/includes"},
      {"dir_conf_userdata", conf + "/userdata"},
      {"dir_docroot", base + "/htdocs"},
      {"file_access_log", logs + "/access_log"},
      {"file_error_log", logs + "/error_log"},
      {"file_conf", conf + "/httpd.conf"},
      {"file_conf_mime_types", conf + "/mime.types"},
      {"file_conf_srm_conf", conf + "/srm.conf"},
      {"file_conf_php_conf", conf + "/php.conf"},
      {"bin_httpd", base + "/bin/httpd"},
      {"bin_apachectl", base + "/bin/apachectl"},
      {"bin_suexec", base + "/bin/suexec"},
  };
}

}  // namespace

std::string QX4_PATHS_PATH() {
  return Paths::rooted("/etc/tavrin/httpdpaths.cfg");
}

const std::vector<std::string>& Apache::field_names() {
  static const std::vector<std::string> names = {"dir_base",
                                                 "dir_logs",
                                                 "dir_domlogs",
                                                 "dir_modules",
                                                 "dir_run",
                                                 "dir_conf",
                                                 "dir_conf_includes",
                                                 "dir_conf_userdata",
                                                 "dir_docroot",
                                                 "file_access_log",
                                                 "file_error_log",
                                                 "file_conf",
                                                 "file_conf_mime_types",
                                                 "file_conf_srm_conf",
                                                 "file_conf_php_conf",
                                                 "bin_httpd",
                                                 "bin_apachectl",
                                                 "bin_suexec"};
  return names;
}

std::string Apache::get(std::string_view field) const {
  auto it = fields_.find(std::string(field));
  return it == fields_.end() ? std::string() : it->second;
}

void Apache::rebuild(const std::string& path, time_t mtime) {
  meta_ = {path, mtime};
  fields_ = template_fields();
  if (mtime == 0) return;
  MapPtr loaded = Config::Httpd::Paths::load(path);
  if (!loaded) return;
  for (const auto& [key, value] : *loaded) {
    auto field = fields_.find(key);
    // Only fields of the template count, and an empty value keeps the template's.
    if (field == fields_.end() || value.is_undef()) continue;
    std::string text = to_text(value);
    if (!text.empty()) field->second = std::move(text);
  }
}

ApachePtr Apache::new_(std::optional<std::string> paths_file) {
  std::string path = paths_file ? *paths_file : QX4_PATHS_PATH();
  time_t mtime = mtime_of(path);
  auto& table = state().table;
  auto it = table.find(path);
  if (it != table.end() && it->second->meta_.mtime == mtime) return it->second;
  // Rebuilding the table's own object lets every holder of it see the new values.
  ApachePtr object = it != table.end() ? it->second : std::make_shared<Apache>();
  object->rebuild(path, mtime);
  table[path] = object;
  return object;
}

ApachePtr Apache::apache_paths_facade() {
  auto& s = state();
  if (!s.shared) s.shared = new_();
  return s.shared;
}

bool Apache::is_installed(const ApachePtr& object) {
  ErrnoGuard keep;
  const ApachePtr& paths = object ? object : apache_paths_facade();
  std::string httpd = paths->bin_httpd();
  struct stat st;
  return !httpd.empty() && ::stat(httpd.c_str(), &st) == 0;
}

void Apache::_clear_cache() {
  state() = State();
}

void Apache::import(const std::vector<std::string>& names) {
  if (names.empty()) return;
  if (std::find(names.begin(), names.end(), kFacadeName) != names.end()) return;
  std::string asked;
  for (const auto& n : names) asked += (asked.empty() ? "" : " ") + n;
  throw_raw<Exception>(std::string(kModule) + " cannot export: " + asked + ".");
}

}  // namespace Tavrin::ConfigFiles
