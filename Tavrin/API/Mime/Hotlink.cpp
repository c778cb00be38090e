#include "Tavrin/API/Mime/Hotlink.hpp"

#include <algorithm>

#include "Tavrin/API/Mime.hpp"
#include "Tavrin/API/Mime/Detail.hpp"
#include "Tavrin/HttpUtils/Htaccess.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/StringFunc/UnquoteMeta.hpp"

namespace Tavrin::API::Mime::Hotlink {

namespace {

const Regex& referer_cond() {
  static const Regex re("^\\s*RewriteCond\\s+\\%\\{HTTP_REFERER\\}\\s+(.*)", Regex::Caseless);
  return re;
}

std::vector<std::string> fields(std::string_view line, std::size_t most) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) ++i;
  while (i < line.size()) {
    if (out.size() + 1 == most) {
      out.emplace_back(line.substr(i));
      break;
    }
    std::size_t j = i;
    while (j < line.size() && !isspace(static_cast<unsigned char>(line[j]))) ++j;
    out.emplace_back(line.substr(i, j - i));
    while (j < line.size() && isspace(static_cast<unsigned char>(line[j]))) ++j;
    i = j;
  }
  return out;
}

// Pieces of the lines add_hotlink writes; the readers below find them again.
constexpr std::string_view REFERER_NOT = "RewriteCond %{HTTP_REFERER} !^";
constexpr std::string_view BELOW_URL = "/.*$ [NC]\n";
constexpr std::string_view AT_URL = "$ [NC]\n";
constexpr std::string_view RULE_OPEN = "RewriteRule .*\\.(";
constexpr std::string_view RULE_MIDDLE = ")$ ";
constexpr std::string_view REDIRECT_END = " [R,NC]";
constexpr std::string_view REFUSE = "- [F,NC]";

// The URL as a literal in a referrer condition's pattern.
std::string pattern_literal(std::string_view url) {
  std::string out;
  for (char c : url) {
    if (std::string_view(".^$*+?()[]{}|\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

bool is_plain_url(std::string_view url) {
  return url.find_first_of(" \t\"'[]\\") == std::string_view::npos && !_has_control_character(url);
}

std::string referer_condition(std::string_view url, bool below) {
  return std::string(REFERER_NOT) + pattern_literal(url) + std::string(below ? BELOW_URL : AT_URL);
}

std::string protection_rule(std::string_view extensions, std::string_view redirect_url) {
  return std::string(RULE_OPEN) + std::string(extensions) + std::string(RULE_MIDDLE) +
         (redirect_url.empty() ? std::string(REFUSE)
                               : std::string(redirect_url) + std::string(REDIRECT_END)) +
         "\n";
}

std::optional<std::string> referer_url(std::string_view condition) {
  static const Regex negated("^\\!\\^");
  static const Regex below("/\\.\\*\\$$");
  static const Regex anchors("\\$*$");
  std::string url = negated.replace(condition, "");
  url.erase(0, std::min(url.find_first_not_of(" \t\r\n\f\v"), url.size()));
  url = url.substr(0, url.find_first_of(" \t\r\n\f\v"));
  url = below.replace(url, "");
  if (url == "$") return std::nullopt;
  url = anchors.replace(url, "");
  // The writer escapes the URL's pattern characters.
  url = StringFunc::UnquoteMeta::unquotemeta(url);
  if (url.empty()) return std::nullopt;
  return url;
}

Settings parse(std::string_view text) {
  static const Regex rule("^\\s*RewriteRule", Regex::Caseless);
  static const Regex group("\\(([^)]*)\\)");
  Settings s;
  bool next_rule = false;
  for (const auto& with_end : detail::lines_with_ends(text)) {
    std::string_view line(with_end);
    line.remove_suffix(1);
    if (auto m = referer_cond().search(line)) {
      next_rule = true;
      s.enabled = true;
      std::string rest = detail::trim(m->group(1));
      if (rest == EMPTY_REFERER) {
        s.allow_null = true;
      } else if (auto url = referer_url(m->group(1))) {
        s.urls.push_back(*url);
      }
      continue;
    }
    if (!next_rule || !rule.test(line)) continue;
    next_rule = false;
    auto f = fields(line, 4);
    if (f.size() > 1)
      if (auto g = group.search(f[1])) {
        std::string ext;
        for (char c : g->group(1))
          if (c == '|')
            ext += HOTLINK_EXT_SEPARATOR;
          else if (!isspace(static_cast<unsigned char>(c)))
            ext += c;
        s.extensions = ext;
      }
    if (f.size() > 2 && f[2] != NO_REDIRECT) s.redirect_url = f[2];
  }
  return s;
}

std::optional<Settings> read(const std::string& path) {
  auto lines = LoadFile::load_lines(path);
  if (!lines) return std::nullopt;
  std::string text;
  for (const auto& line : *lines) text += line + "\n";
  return parse(text);
}

bool is_protection_rule(std::string_view rule_line) {
  static const Regex rule(
      "^\\s*RewriteRule\\s+\\.\\*\\\\\\.\\([^)\\s]*\\)\\$\\s+\\S+\\s+\\[(?:F|R),NC\\]\\s*$", Regex::Caseless);
  return rule.test(rule_line);
}

std::string without_protection(std::string_view text) {
  static const Regex any("^\\s*Rewrite(Cond|Rule)", Regex::Caseless);
  static const Regex engine("^\\s*RewriteEngine\\s*\"?on", Regex::Caseless);
  // Only the block add_hotlink writes: referrer conditions alone, then its rule.
  std::vector<std::string> kept =
      HttpUtils::Htaccess::without_rule_groups(text, [](const auto& conds, const std::string& rule) {
        if (conds.empty() || !is_protection_rule(rule)) return false;
        return std::all_of(conds.begin(), conds.end(),
                           [](const std::string& c) { return referer_cond().test(c); });
      });
  bool rewrite_left = false;
  for (const auto& l : kept) rewrite_left = rewrite_left || any.test(l);
  if (!rewrite_left) std::erase_if(kept, [](const std::string& l) { return engine.test(l); });
  return detail::join(kept);
}

}  // namespace Tavrin::API::Mime::Hotlink
