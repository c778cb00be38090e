// Hotlink protection of the Mime API module: referrer conditions on the account's own URLs and
// one rewrite rule that refuses (or redirects) requests for the protected extensions.
#include <set>

#include "Tavrin/API/Mime.hpp"
#include "Tavrin/API/Mime/Detail.hpp"
#include "Tavrin/API/Mime/Hotlink.hpp"
#include "Tavrin/Args.hpp"
#include "Tavrin/Config/userdata/Load.hpp"
#include "Tavrin/LoadFile/AccountFile.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/Tavrin.hpp"

namespace Tavrin::API::Mime {

using detail::text_of;

namespace {

constexpr std::string_view ENGINE_LINE = "RewriteEngine on\n";
// The alternatives separator of the rule's extension group.
constexpr char RULE_SEPARATOR = '|';

// The protected extensions as the rule's alternatives: ends trimmed, each run of commas and
// whitespace made one separator (so that no empty alternative matches every name ending in ".").
std::string rule_extensions(std::string text) {
  text = detail::trim(text);
  while (!text.empty() && text.front() == ',') text.erase(0, 1);
  while (!text.empty() && text.back() == ',') text.pop_back();
  static const Regex separators("[\\s,]+");
  return separators.replace(text, std::string(1, RULE_SEPARATOR));
}

}  // namespace

void _collect_default_hotlink_urls(Map& urls) {
  std::vector<std::string> domains;
  if (TNDATA)
    if (const Value* dns = TNDATA->find("DNS"); dns && truthy(*dns)) domains.push_back(to_text(*dns));
  const Map main = Config::userdata::Load::load_userdata_main(detail::account());
  for (const char* key : {"sub_domains", "parked_domains"})
    if (const Value* v = main.find(key); v && v->is_list())
      for (const auto& d : v->as_list()) domains.push_back(to_text(d));
  if (const Value* v = main.find("addon_domains"); v && v->is_map())
    for (const auto& [d, sub] : v->as_map()) domains.push_back(d);
  for (const auto& d : domains)
    for (const char* scheme : {"http", "https"})
      for (const char* prefix : {"", "www."}) urls.set(std::string(scheme) + "://" + prefix + d, Value(1));
}

Value list_hotlinks(Args&, Result& result) {
  const std::string path = _htaccess_path();
  // Created only when missing, and never through a link.
  if (!path.empty()) LoadFile::AccountFile::create_if_missing(path, HttpUtils::Htaccess::HTACCESS_PERMS);
  Hotlink::Settings found;
  auto read = Hotlink::read(path);
  if (!read) {
    result.error("The file “[_1]” could not be read.", {Value(path)});
  } else {
    found = *read;
  }
  Map urls;
  for (const auto& u : found.urls) urls.set(u, Value(1));
  if (urls.empty()) _collect_default_hotlink_urls(urls);
  std::set<std::string> sorted;
  for (const auto& [u, one] : urls) sorted.insert(u);
  List url_list;
  for (const auto& u : sorted) url_list.push_back(Value(u));
  result.data(Value::map({
      {"state", Value(found.enabled ? HOTLINK_ENABLED : HOTLINK_DISABLED)},
      {"urls", Value(std::move(url_list))},
      {"allow_null", Value(found.allow_null ? 1 : 0)},
      {"extensions", Value(found.extensions ? *found.extensions : std::string(DEFAULT_HOTLINK_EXTENSIONS))},
      {"redirect_url", found.redirect_url ? Value(*found.redirect_url) : Value()},
  }));
  return Value(1);
}

Value add_hotlink(Args& args, Result& result) {
  std::vector<std::string> urls;
  for (auto& line : detail::lines_with_ends(text_of(args.get("urls")))) {
    std::string url;
    for (char c : line)
      if (c != '\r' && c != '\n') url += c;
    if (!url.empty() && url.back() == '/') url.pop_back();
    if (url.find("://") == std::string::npos) continue;
    // Each URL is one argument of its condition line.
    if (!Hotlink::is_plain_url(url)) {
      result.error(
          "The referrer URL “[_1]” is not valid: it may not hold blanks, quotes, brackets, backslashes or "
          "control characters.",
          {Value(url)});
      return Value();
    }
    urls.push_back(std::move(url));
  }
  const std::string extensions = rule_extensions(text_of(args.get("extensions")));
  const bool allow_null = truthy(args.get("allow_null"));
  const Value redirect_v = args.get("redirect_url");
  const std::string redirect_url = detail::trim(text_of(redirect_v));
  static const Regex extension_list("^[A-Za-z0-9_+~-]+(?:\\|[A-Za-z0-9_+~-]+)*$");
  if (!extension_list.full_match(extensions)) {
    result.error("The extension list “[_1]” holds characters that an extension cannot hold.",
                 {Value(extensions)});
    return Value();
  }
  if (!Hotlink::is_plain_url(redirect_url)) {
    result.error(
        "The redirect URL “[_1]” is not valid: it may not hold blanks, quotes, brackets, backslashes or "
        "control characters.",
        {Value(redirect_url)});
    return Value();
  }

  auto status = detail::install_each_root(
      [&](std::string& text) {
        // The old protection goes in the same transaction: adds at once leave one block.
        text = Hotlink::without_protection(text);
        HttpUtils::Htaccess::end_continued_line(text);
        // Every line, the last one too, ends in a line feed, so the lines below start their own.
        auto lines = detail::lines_with_ends(text);
        static const Regex engine("^\\s*RewriteEngine\\s*\"?on", Regex::Caseless);
        bool has_engine = false;
        for (const auto& l : lines) has_engine = has_engine || engine.test(l);
        if (!has_engine) lines.insert(lines.begin(), std::string(ENGINE_LINE));
        if (allow_null) lines.push_back(std::string(ALLOW_NULL_LINE) + "\n");
        for (const auto& url : urls) {
          lines.push_back(Hotlink::referer_condition(url, true));
          lines.push_back(Hotlink::referer_condition(url, false));
        }
        lines.push_back(Hotlink::protection_rule(extensions, redirect_url));
        text = detail::join(lines);
      },
      homedir.get().value_or("") + std::string(MAIN_WEB_FOLDER));
  if (!status) {
    result.raw_error(Value(status.error()));
    return Value();
  }
  return Value(1);
}

Value delete_hotlink(Args&, Result& result) {
  auto status = detail::install_each_root([](std::string& text) { text = Hotlink::without_protection(text); },
                                          homedir.get().value_or("") + std::string(MAIN_WEB_FOLDER));
  if (!status) {
    result.raw_error(Value(status.error()));
    return Value();
  }
  return Value(1);
}

}  // namespace Tavrin::API::Mime
