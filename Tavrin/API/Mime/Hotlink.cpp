#include "Tavrin/API/Mime/Hotlink.hpp"

#include <algorithm>

#include "Tavrin/API/Mime.hpp"
#include "Tavrin/API/Mime/Detail.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/Regex.hpp"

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

}  // namespace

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
  auto text = LoadFile::loadbinfile(path);
  if (!text) return std::nullopt;
  return parse(*text);
}

std::string without_protection(std::string_view text) {
  static const Regex cond("^\\s*RewriteCond", Regex::Caseless);
  static const Regex rule("^\\s*RewriteRule", Regex::Caseless);
  static const Regex any("^\\s*Rewrite(Cond|Rule)", Regex::Caseless);
  static const Regex engine("^\\s*RewriteEngine\\s*\"?on", Regex::Caseless);
  std::vector<std::string> kept;
  bool drop_rule = false;
  for (auto& line : detail::lines_with_ends(text)) {
    if (cond.test(line) && line.find("%{HTTP_REFERER}") != std::string::npos) {
      drop_rule = true;
      continue;
    }
    if (drop_rule && rule.test(line)) {
      drop_rule = false;
      continue;
    }
    kept.push_back(std::move(line));
  }
  bool rewrite_left = false;
  for (const auto& l : kept) rewrite_left = rewrite_left || any.test(l);
  if (!rewrite_left) std::erase_if(kept, [](const std::string& l) { return engine.test(l); });
  return detail::join(kept);
}

}  // namespace Tavrin::API::Mime::Hotlink
