// Tavrin::Themes::Get: which user-interface themes may be used, and the default themes.
//
// A theme name becomes part of a path (the theme's entry page below the product root), so a
// name that could leave the themes folder is refused before any path is built from it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::Themes::Get {

// The themes shipped with the product.
const std::set<std::string, std::less<>>& TAVRIN_DISTRIBUTED_THEMES();
// Retired theme names.
const std::set<std::string, std::less<>>& EOL_THEMES();
// The extensions of a theme's entry page, in the order they are searched.
const std::vector<std::string>& THEME_FILE_EXT_SORT_ORDER();

// The shipped themes in reverse byte order.
std::vector<std::string> get_list();
// 1 for a retired theme, else 0.
int theme_has_reached_eol(std::string_view theme);
// 1 when the theme may be used: a shipped one, or one that is neither unsafe as a path part
// nor retired and whose entry page exists; else 0.
int is_usable_theme(std::string_view theme);
// The entry page relative to the product folder ("frontend/<theme>/index.tt"), or nothing. The
// application name (default: the running application's) picks the webmail or the account
// interface folder. An unsafe theme name gives nothing.
std::optional<std::string> get_theme_entry_url(std::string_view theme,
                                               std::optional<std::string_view> appname = std::nullopt);
std::string webmail_default_theme();
std::string tavrin_default_theme();

// Whether a theme name can stand in a path: not empty, and no "..", "/", CR, LF or NUL.
bool _is_safe_theme_name(std::string_view theme);

}  // namespace Tavrin::Themes::Get
