// Tavrin::API::Mime::Hotlink: what the hotlink protection lines of an .htaccess text say, as
// list_hotlinks reads them, and the text without them, as delete_hotlink leaves it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::API::Mime::Hotlink {

struct Settings {
  bool enabled = false;                     // a referrer condition is present
  std::vector<std::string> urls;            // the allowed referrer URLs, in file order (repeats kept)
  bool allow_null = false;                  // requests without a referrer pass
  std::optional<std::string> extensions;    // the protected extensions, comma-separated
  std::optional<std::string> redirect_url;  // absent when requests are refused
};

// Whether a URL may stand as an argument of a rewrite line: no blank, quote, bracket, backslash
// or control character, so that nothing of it ends the argument or starts flags.
bool is_plain_url(std::string_view url);
// The referrer condition (with its line feed) that lets requests from the URL through: for any
// path below it, or for the URL itself. The URL's pattern characters are escaped.
std::string referer_condition(std::string_view url, bool below);
// The rule (with its line feed) that refuses requests for the extensions ("jpg|png"), or
// redirects them to the URL when one is given.
std::string protection_rule(std::string_view extensions, std::string_view redirect_url);

// The settings of a text.
Settings parse(std::string_view text);
// The settings of a file; nothing when it cannot be read.
std::optional<Settings> read(const std::string& path);
// The allowed URL that a referrer condition's argument names, or nothing.
std::optional<std::string> referer_url(std::string_view condition);
// Whether a rule line has the form of the rule add_hotlink writes.
bool is_protection_rule(std::string_view rule_line);
// The text without the protection block (referrer conditions and the rule of add_hotlink's form
// that they belong to), and without the engine line when no rewrite directive is left. Every
// other line, conditions of the user's own rules included, stays in its order.
std::string without_protection(std::string_view text);

}  // namespace Tavrin::API::Mime::Hotlink
