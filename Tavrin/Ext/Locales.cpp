/*
 * Answers locale questions from ICU data: number formats, plural forms, joined lists, language
 * names, quotation marks and writing direction. Tags go through normalize_tag and then
 * icu_locale_name, so "pt-BR" becomes "pt_br" and then "pt_BR". Locales::create checks the
 * language and stores both spellings and the plural categories, on which the object's other
 * methods rely. Where ICU reports an error, the methods fall back to a plain result, such as the
 * unformatted number or an English-style list, rather than throw.
 */
#include "Tavrin/Ext/Locales.hpp"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "Tavrin/StringFunc.hpp"
#include "Tavrin/UTF8/Strict.hpp"

namespace Tavrin::Ext {
namespace {

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The languages ICU has locale data for.
const std::set<std::string>& icu_languages() {
  // Collected once, on first use. Names are cut at the first underscore, so "en", "en_US" and
  // "en_GB" leave one entry, "en".
  static const std::set<std::string> langs = [] {
    std::set<std::string> out;
    int32_t n = uloc_countAvailable();
    for (int32_t i = 0; i < n; ++i) {
      std::string name = uloc_getAvailable(i);
      out.insert(name.substr(0, name.find('_')));
    }
    return out;
  }();
  return langs;
}

// "pt_br" -> "pt_BR"; "zh_tw" -> "zh_TW"; a four-letter second part is a script ("sr_latn" -> "sr_Latn").
std::string icu_locale_name(const std::string& tag) {
  std::string out;
  int part = 0;
  for (std::string_view piece : StringFunc::split(tag, '_')) {
    std::string p(piece);
    // The first part is the language and stays in lower case. Later parts go by length: "es_419"
    // is unchanged by upper-casing, and a longer part such as "valencia" is left alone.
    if (part > 0) {
      if (p.size() == 4) {
        p[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
      } else if (p.size() == 2 || p.size() == 3) {
        for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      out += '_';
    }
    out += p;
    ++part;
  }
  return out;
}

// The order in which callers give plural forms; get_plural_form pairs them with categories by
// position, so changing it would reassign every phrase's forms.
const char* const kCanonical[] = {"zero", "one", "two", "few", "many", "other"};

}  // namespace

// Lower-cases letters and turns "-" into "_". Any other character makes the whole result empty,
// which callers read as an invalid tag: "en-US" gives "en_us", "en US" gives "".
std::string Locales::normalize_tag(std::string_view tag) {
  std::string out;
  for (char c : tag) {
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (c == '-' || c == '_') {
      out += '_';
    } else {
      return {};
    }
  }
  return out;
}

// Returns null for an invalid tag or a language ICU lacks. The check covers the language part
// alone, so an unknown region after a known language is accepted.
std::shared_ptr<Locales> Locales::create(std::string_view given) {
  std::string tag = normalize_tag(given);
  if (tag.empty() || tag.front() == '_') return nullptr;
  if (!icu_languages().count(tag.substr(0, tag.find('_')))) return nullptr;
  auto loc = std::shared_ptr<Locales>(new Locales);
  loc->tag_ = tag;
  loc->icu_name_ = icu_locale_name(tag);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(
      icu::PluralRules::forLocale(icu::Locale(loc->icu_name_.c_str()), status));
  std::set<std::string> present;
  if (U_SUCCESS(status) && rules) {
    std::unique_ptr<icu::StringEnumeration> kw(rules->getKeywords(status));
    while (U_SUCCESS(status) && kw) {
      // The enumeration ends with a null keyword, which is not an error.
      const char* k = kw->next(nullptr, status);
      if (!k) break;
      present.insert(k);
    }
  }
  // ICU lists the categories in its own order (Arabic: few, many, one, two, zero, other).
  for (const char* c : kCanonical)
    if (present.count(c)) loc->categories_.emplace_back(c);
  // Guarantees at least one category, even when ICU could not load the rules.
  if (loc->categories_.empty()) loc->categories_.emplace_back("other");
  return loc;
}

std::string Locales::get_formatted_decimal(const Value& number, int max_decimals) const {
  if (max_decimals < 0) max_decimals = 0;
  UErrorCode status = U_ZERO_ERROR;
  auto fmt = icu::number::NumberFormatter::withLocale(icu::Locale(icu_name_.c_str()))
                 .precision(icu::number::Precision::maxFraction(max_decimals));
  icu::number::FormattedNumber out;
  // Integers keep their own path, because a double cannot hold every integer above 2^53 exactly.
  if (number.is_int()) {
    out = fmt.formatInt(number.as_int(), status);
  } else {
    double d = to_number(number);
    // Infinity and NaN are returned as plain text without going through ICU.
    if (!std::isfinite(d)) return Tavrin::to_text(number);
    out = fmt.formatDouble(d, status);
  }
  if (U_FAILURE(status)) return Tavrin::to_text(number);
  std::string text = utf8(out.toString(status));
  return U_FAILURE(status) ? Tavrin::to_text(number) : text;
}

std::string Locales::get_plural_category(const Value& number) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(
      icu::PluralRules::forLocale(icu::Locale(icu_name_.c_str()), status));
  if (U_FAILURE(status) || !rules) return "other";
  double d = to_number(number);
  // The sign is dropped, so -1 takes the same category as 1, "one" in English.
  return utf8(rules->select(std::fabs(d)));
}

// Picks the form for a number from forms listed in the order of categories_. One form more than
// there are categories is a special text for zero, and the flag in the result reports that it was
// used. With English "file", "files", "none", 0 gives "none" and true, and 1 gives "file" and
// false.
Locales::PluralForm Locales::get_plural_form(const Value& number, const List& forms) const {
  if (forms.empty()) return {};
  if (forms.size() == categories_.size() + 1 && to_number(number) == 0)
    return {Tavrin::to_text(forms.back()), true};
  std::map<std::string, std::string> by_category;
  for (std::size_t i = 0; i < categories_.size() && i < forms.size(); ++i)
    by_category[categories_[i]] = Tavrin::to_text(forms[i]);
  // A list too short to reach "other" lends it its last form. Polish with two forms a and b maps
  // "one" to a, and "few" and "other" to b.
  if (!by_category.count("other")) by_category["other"] = Tavrin::to_text(forms.back());
  auto it = by_category.find(get_plural_category(number));
  // A category without a form of its own uses "other", so 5 in that Polish case, which is "many",
  // gives b.
  return {it != by_category.end() ? it->second : by_category["other"], false};
}

std::pair<std::string, std::string> Locales::quotation_marks() const {
  UErrorCode status = U_ZERO_ERROR;
  ULocaleData* data = ulocdata_open(icu_name_.c_str(), &status);
  // Curly double quotes are the default; each mark is replaced separately when ICU supplies one.
  std::pair<std::string, std::string> out{"\xE2\x80\x9C", "\xE2\x80\x9D"};
  if (U_FAILURE(status) || !data) return out;
  UChar buf[16];
  int32_t n = ulocdata_getDelimiter(data, ULOCDATA_QUOTATION_START, buf, 16, &status);
  if (U_SUCCESS(status)) out.first = utf8(icu::UnicodeString(buf, n));
  // ICU functions return at once when status already holds a failure, so it is reset to let the
  // closing mark be read on its own.
  status = U_ZERO_ERROR;
  n = ulocdata_getDelimiter(data, ULOCDATA_QUOTATION_END, buf, 16, &status);
  if (U_SUCCESS(status)) out.second = utf8(icu::UnicodeString(buf, n));
  ulocdata_close(data);
  return out;
}

std::string Locales::get_list_and(const List& items) const {
  return list(items, false);
}
std::string Locales::get_list_or(const List& items) const {
  return list(items, true);
}

std::string Locales::list(const List& given, bool is_or) const {
  std::vector<std::string> items;
  const bool quote = misc.list_quote_mode == "all";
  std::pair<std::string, std::string> marks;
  // Looked up once for the whole list, since each lookup opens the locale data.
  if (quote) marks = quotation_marks();
  for (const auto& v : given)
    items.push_back(quote ? marks.first + Tavrin::to_text(v) + marks.second : Tavrin::to_text(v));
  if (items.empty()) return {};
  // One item needs no joining; it keeps its quotation marks if quoting is on.
  if (items.size() == 1) return items[0];
  // Items that are valid UTF-8 go through ICU as they are (some patterns depend on the next word,
  // Spanish "y"/"e"); any other item stands in as a private-use character and is put back after.
  std::vector<icu::UnicodeString> in;
  std::vector<std::pair<std::string, std::string>> swaps;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (UTF8::Strict::is_valid(items[i])) {
      in.push_back(icu::UnicodeString::fromUTF8(items[i]));
    } else {
      UChar32 cp = 0xF0000 + static_cast<UChar32>(i);
      in.emplace_back(cp);
      swaps.emplace_back(utf8(icu::UnicodeString(cp)), items[i]);
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::ListFormatter> fmt(icu::ListFormatter::createInstance(
      icu::Locale(icu_name_.c_str()), is_or ? ULISTFMT_TYPE_OR : ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE,
      status));
  std::string out;
  if (U_SUCCESS(status) && fmt) {
    icu::UnicodeString joined;
    fmt->format(in.data(), static_cast<int32_t>(in.size()), joined, status);
    if (U_SUCCESS(status)) out = utf8(joined);
  }
  if (out.empty()) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += i + 1 == items.size() ? (is_or ? " or " : " and ") : ", ";
      out += items[i];
    }
    return out;
  }
  for (const auto& [mark, bytes] : swaps) {
    std::size_t at = out.find(mark);
    if (at != std::string::npos) out.replace(at, mark.size(), bytes);
  }
  return out;
}

// Names the language of code in this object's language: a French object gives "allemand" for "de".
// If there is no name, always_return decides between the code as given and nullopt.
std::optional<std::string> Locales::get_language_from_code(std::string_view code, bool always_return) const {
  std::string tag = normalize_tag(code);
  if (tag.empty()) return always_return ? std::optional<std::string>(std::string(code)) : std::nullopt;
  icu::UnicodeString name;
  icu::Locale(icu_locale_name(tag).c_str()).getDisplayName(icu::Locale(icu_name_.c_str()), name);
  std::string out = utf8(name);
  // ICU echoes the code when it has no name for it, so a result equal to either spelling of the
  // tag counts as unknown.
  bool known = icu_languages().count(tag.substr(0, tag.find('_'))) && !out.empty() &&
               out != icu_locale_name(tag) && out != tag;
  if (known) return out;
  return always_return ? std::optional<std::string>(std::string(code)) : std::nullopt;
}

std::optional<std::string> Locales::get_native_language_from_code(std::string_view code, bool always_return) {
  auto own = create(code);
  if (!own) return always_return ? std::optional<std::string>(std::string(code)) : std::nullopt;
  // The new object belongs to the code itself, so the name comes out in its own language: "de"
  // gives "Deutsch".
  return own->get_language_from_code(code, always_return);
}

std::string Locales::get_character_orientation_from_code_fast(std::string_view code) {
  std::string tag = normalize_tag(code);
  UErrorCode status = U_ZERO_ERROR;
  // Reads the direction straight from ICU without building a Locales object; "ar" gives
  // "right-to-left".
  ULayoutType t = uloc_getCharacterOrientation(icu_locale_name(tag).c_str(), &status);
  if (U_FAILURE(status)) return "left-to-right";
  switch (t) {
    case ULOC_LAYOUT_RTL:
      return "right-to-left";
    case ULOC_LAYOUT_TTB:
      return "top-to-bottom";
    case ULOC_LAYOUT_BTT:
      return "bottom-to-top";
    default:
      return "left-to-right";
  }
}

std::string Locales::get_locale_display_pattern() const {
  UErrorCode status = U_ZERO_ERROR;
  // Kept when the lookup fails at any step; {0} is the language and {1} the qualifier, usually a
  // region.
  std::string out = "{0} ({1})";
  UResourceBundle* bundle = ures_open(U_ICUDATA_NAME "-lang", icu_name_.c_str(), &status);
  if (U_SUCCESS(status)) {
    UResourceBundle* p = ures_getByKey(bundle, "localeDisplayPattern", nullptr, &status);
    if (U_SUCCESS(status)) {
      int32_t len = 0;
      const UChar* s = ures_getStringByKey(p, "pattern", &len, &status);
      // The string belongs to the resource bundle, so it is copied into out before the bundle is
      // closed.
      if (U_SUCCESS(status) && s) out = utf8(icu::UnicodeString(s, len));
    }
    // Also reached when the key was not found; ures_close accepts a null pointer.
    ures_close(p);
  }
  ures_close(bundle);
  return out;
}

// The bare language comes first, then English, leaving out the object's own tag and repeats:
// "pt_br" gives "pt", "en"; "en_gb" gives "en"; "en" gives an empty list.
std::vector<std::string> Locales::get_fallback_list() const {
  std::vector<std::string> out;
  std::string lang = tag_.substr(0, tag_.find('_'));
  if (lang != tag_) out.push_back(lang);
  if (lang != "en") out.emplace_back("en");
  return out;
}

}  // namespace Tavrin::Ext
