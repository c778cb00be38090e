/*
 * Turns language tags and POSIX locale names into lower-case tags and builds wider lists from
 * them, in which earlier entries are preferred. The list builders rest on super_languages(), which
 * cuts subtags off the end of a tag, and on add_unique(), which keeps the first place of a
 * repeated tag. detect() feeds environment values through locale2language_tag() unless it finds a
 * web request with a language header.
 */
#include "Tavrin/Ext/I18N/LangTags.hpp"

#include <algorithm>
#include <cstdlib>

#include "Tavrin/Regex.hpp"

namespace Tavrin::Ext::I18N::LangTags {
namespace {

// Only ASCII letters change, so the result does not depend on the process locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void add_unique(std::vector<std::string>& list, const std::string& tag) {
  if (std::find(list.begin(), list.end(), tag) == list.end()) list.push_back(tag);
}

// An empty variable counts as unset.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

bool is_language_tag(std::string_view text) {
  static const Regex tag("^(?:[a-z]{2,8}|[ix])(?:-[a-z0-9]{1,8})*$", Regex::Caseless | Regex::DollarEndOnly);
  return tag.test(text);
}

// The order of the tests matters: "posix" has five letters and would pass as a language tag, so it
// is refused first. "en_US.UTF-8" fails the tag test, and the locale pattern then takes "en" and
// "US" and drops the character set.
std::optional<std::string> locale2language_tag(std::string_view value) {
  // The portable locale names no language.
  if (lower(value) == "c" || lower(value) == "posix") return std::nullopt;
  if (is_language_tag(value)) return lower(value);
  static const Regex posix("^([a-z]{2,3})(?:[_-]([a-z]{2}|[0-9]{3}))?(?:\\.[-_a-z0-9]+)?(?:@[-_a-z0-9]+)?$",
                           Regex::Caseless | Regex::DollarEndOnly);
  auto m = posix.search(value);
  if (!m) return std::nullopt;
  std::string tag = lower(m->group(1));
  if (m->matched(2)) tag.append("-").append(lower(m->group(2)));
  return tag;
}

std::vector<std::string> alternate_language_tags(std::string_view tag) {
  static const std::vector<std::pair<std::string, std::string>> same = {
      {"he", "iw"}, {"id", "in"}, {"yi", "ji"}};
  std::string t = lower(tag);
  std::vector<std::string> out;
  for (const auto& [a, b] : same) {
    for (int side = 0; side < 2; ++side) {
      const std::string& from = side ? b : a;
      const std::string& to = side ? a : b;
      // "he-il" gives "iw-il". The "-" in the prefix test keeps "heb" from matching "he".
      if (t == from || t.rfind(from + "-", 0) == 0) out.push_back(to + t.substr(from.size()));
    }
  }
  return out;
}

std::vector<std::string> super_languages(std::string_view tag) {
  std::vector<std::string> out;
  std::string t = lower(tag);
  // The private and IANA prefixes are not languages of their own.
  std::size_t floor = (t.rfind("i-", 0) == 0 || t.rfind("x-", 0) == 0) ? 2 : 0;
  // Each round cuts at the next dash to the left. The floor keeps "i-default" from giving "i".
  for (std::size_t dash = t.rfind('-'); dash != std::string::npos && dash > floor;
       dash = t.rfind('-', dash - 1)) {
    out.push_back(t.substr(0, dash));
    if (dash == 0) break;
  }
  return out;
}

std::vector<std::string> implicate_supers(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const auto& tag : tags) {
    add_unique(out, lower(tag));
    for (const auto& s : super_languages(tag)) {
      // A super-tag that is itself in the input keeps its own place: "en-us", "fr", "en" stays in
      // that order, while "en-us", "fr" becomes "en-us", "en", "fr".
      bool later = std::any_of(tags.begin(), tags.end(), [&](const std::string& t) { return lower(t) == s; });
      if (!later) add_unique(out, s);
    }
  }
  return out;
}

std::vector<std::string> implicate_supers_strictly(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const auto& tag : tags) add_unique(out, lower(tag));
  for (const auto& tag : tags)
    for (const auto& s : super_languages(tag)) add_unique(out, s);
  return out;
}

std::vector<std::string> panic_languages(const std::vector<std::string>& tags) {
  std::vector<std::string> have;
  have.reserve(tags.size());
  for (const auto& t : tags) have.push_back(lower(t));
  std::vector<std::string> out;
  for (const auto& t : have) {
    auto supers = super_languages(t);
    // The last super-tag is the shortest, so "pt-br" gives "pt". A tag without super-tags is its
    // own primary and thus already listed.
    std::string primary = supers.empty() ? t : supers.back();
    if (std::find(have.begin(), have.end(), primary) == have.end()) add_unique(out, primary);
  }
  if (std::find(have.begin(), have.end(), "en") == have.end()) add_unique(out, "en");
  return out;
}

namespace Detect {

std::vector<std::string> detect() {
  std::vector<std::string> out;
  // With both variables set the header alone decides, even when it holds no usable tag; the locale
  // variables are then not read.
  if (env("REQUEST_METHOD") && env("HTTP_ACCEPT_LANGUAGE")) {
    // "da, en-gb;q=0.8, en;q=0.7": by quality, then by order; q=0 means "not wanted".
    std::vector<std::pair<double, std::string>> ranked;
    static const Regex item("^\\s*([a-z0-9-]+|\\*)\\s*(?:;\\s*q\\s*=\\s*([0-9.]+))?\\s*$",
                            Regex::Caseless | Regex::DollarEndOnly);
    for (const auto& part : Regex(",").split(env("HTTP_ACCEPT_LANGUAGE"))) {
      auto m = item.search(part);
      if (!m || m->group(1) == "*") continue;
      double q = m->matched(2) ? std::strtod(std::string(m->group(2)).c_str(), nullptr) : 1.0;
      if (q > 0 && is_language_tag(m->group(1))) ranked.emplace_back(q, lower(m->group(1)));
    }
    // The sort has to be stable to keep header order among equal qualities; add_unique() then
    // leaves a repeated tag at its best rank.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& r : ranked) add_unique(out, r.second);
    return out;
  }
  std::vector<std::string> values;
  if (const char* language = env("LANGUAGE")) {
    for (const auto& v : Regex(":").split(language)) values.push_back(v);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = env(name)) values.emplace_back(v);
  }
  for (const auto& v : values) {
    if (auto tag = locale2language_tag(v)) add_unique(out, *tag);
  }
  return out;
}

}  // namespace Detect

}  // namespace Tavrin::Ext::I18N::LangTags
