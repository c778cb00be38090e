/*
 * Translates between old language words and locale tags with one ordered table that is searched
 * row by row in both directions. Words are matched after lowercasing and cutting off the suffix,
 * tags after lowercasing, and the first matching row decides.
 */
#include "Tavrin/Locale/Utils/Legacy.hpp"

#include <utility>

namespace Tavrin::Locale::Utils::Legacy {
namespace {

const std::vector<std::pair<const char*, const char*>>& table() {
  static const std::vector<std::pair<const char*, const char*>> t = {
      {"english", "en"},   {"arabic", "ar"},     {"bulgarian", "bg"},    {"bengali", "bn"},
      {"czech", "cs"},     {"danish", "da"},     {"german", "de"},       {"deutsch", "de"},
      {"greek", "el"},     {"spanish", "es"},    {"espanol", "es"},      {"finnish", "fi"},
      {"filipino", "fil"}, {"french", "fr"},     {"hebrew", "he"},       {"hindi", "hi"},
      {"hungarian", "hu"}, {"indonesian", "id"}, {"italian", "it"},      {"japanese", "ja"},
      {"korean", "ko"},    {"malay", "ms"},      {"norwegian", "no"},    {"dutch", "nl"},
      {"polish", "pl"},    {"portuguese", "pt"}, {"brazilian", "pt_br"}, {"romanian", "ro"},
      {"russian", "ru"},   {"slovenian", "sl"},  {"swedish", "sv"},      {"thai", "th"},
      {"turkish", "tr"},   {"ukrainian", "uk"},  {"vietnamese", "vi"},   {"chinese", "zh"},
  };
  return t;
}

// Changes only ASCII letters, so the result does not depend on the C locale and other bytes pass
// through.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::vector<std::string> map_any_old_style_to_new_style(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    // Old names carry an optional charset suffix: "german-utf8", "french.iso88591".
    std::string word = lower(name.substr(0, name.find_first_of("-._")));
    // Without a match the name goes out with its own case and suffix; with one, both are lost:
    // "German-UTF8" becomes "de".
    std::string mapped = name;
    for (const auto& [legacy, tag] : table()) {
      if (word == legacy) {
        mapped = tag;
        break;
      }
    }
    out.push_back(mapped);
  }
  return out;
}

std::string get_best_guess_of_legacy_from_locale(std::string_view tag) {
  std::string t = lower(tag);
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [legacy, tg] : table()) {
      // Two words can share a tag, and the earlier row wins: "de" gives "german", not "deutsch",
      // so row order matters.
      if (t == tg) return legacy;
    }
    // The whole tag is tried first, so "pt_br" gives "brazilian"; "pt_pt" matches only after this
    // cut to "pt" and gives "portuguese".
    t = t.substr(0, t.find_first_of("_-"));
  }
  return "english";
}

}  // namespace Tavrin::Locale::Utils::Legacy
