#include "Tavrin/Themes/Get.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "Tavrin/App.hpp"
#include "Tavrin/Conf.hpp"
#include "Tavrin/Config/Constants.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin::Themes::Get {

namespace {
// The application name used when the running application has none.
constexpr const char* FALLBACK_APPNAME = "tavrind";
constexpr const char* WEBMAIL_BASE = "webmail";
constexpr const char* ACCOUNT_BASE = "frontend";
constexpr const char* BASE_PART = "/base/";
constexpr const char* ENTRY_PAGE = "/index";
}  // namespace

const std::set<std::string, std::less<>>& TAVRIN_DISTRIBUTED_THEMES() {
  static const std::set<std::string, std::less<>> themes = {Config::Constants::DEFAULT_TAVRIN_THEME};
  return themes;
}

const std::set<std::string, std::less<>>& EOL_THEMES() {
  static const std::set<std::string, std::less<>> themes = {
      "classic", "classic2",    "classic3", "classicmail", "legacy", "legacymail", "slate", "slate2",
      "monsoon", "monsoonmail", "harbor",   "harbormail",  "cobalt", "cobaltmail", "ember", "embermail",
      "frost",   "frostmail",   "grove",    "grovemail",   "tide",   "tidemail",   "dusk"};
  return themes;
}

const std::vector<std::string>& THEME_FILE_EXT_SORT_ORDER() {
  static const std::vector<std::string> exts = {".tt", ".html", ".tmpl", ".cgi", ".pl", ".livephp"};
  return exts;
}

std::vector<std::string> get_list() {
  std::vector<std::string> out(TAVRIN_DISTRIBUTED_THEMES().begin(), TAVRIN_DISTRIBUTED_THEMES().end());
  std::sort(out.begin(), out.end(), std::greater<>());
  return out;
}

int theme_has_reached_eol(std::string_view theme) {
  return EOL_THEMES().count(theme) ? 1 : 0;
}

bool _is_safe_theme_name(std::string_view theme) {
  return !theme.empty() && theme.find("..") == std::string_view::npos &&
         theme.find_first_of(std::string_view("/\r\n\0", 4)) == std::string_view::npos;
}

int is_usable_theme(std::string_view theme) {
  if (theme.empty()) return 0;
  if (TAVRIN_DISTRIBUTED_THEMES().count(theme)) return 1;
  if (!_is_safe_theme_name(theme)) return 0;
  if (theme_has_reached_eol(theme)) return 0;
  return get_theme_entry_url(theme) ? 1 : 0;
}

std::optional<std::string> get_theme_entry_url(std::string_view theme,
                                               std::optional<std::string_view> appname) {
  ErrnoGuard keep_errno;
  if (!_is_safe_theme_name(theme)) return std::nullopt;
  std::string app = appname && !appname->empty() ? std::string(*appname) : App::settings.appname;
  if (app.empty()) app = FALLBACK_APPNAME;
  const std::string base_folder = app.starts_with("webmail") ? WEBMAIL_BASE : ACCOUNT_BASE;
  const std::string base = ConfigFiles::TAVRIN_ROOT() + BASE_PART + base_folder;
  for (const auto& ext : THEME_FILE_EXT_SORT_ORDER()) {
    const std::string rel = std::string("/").append(theme).append(ENTRY_PAGE).append(ext);
    struct stat st;
    if (::stat((base + rel).c_str(), &st) == 0) return base_folder + rel;
  }
  return std::nullopt;
}

std::string webmail_default_theme() {
  return Conf().default_webmail_theme();
}
std::string tavrin_default_theme() {
  return Config::Constants::DEFAULT_TAVRIN_THEME;
}

}  // namespace Tavrin::Themes::Get
