// Tavrin::Ext::Locales: the locale facts that bracket methods need (plural categories, decimal
// formatting, "and"/"or" lists, language names, text direction), taken from ICU's rules and
// patterns. Callers' bytes never pass through ICU's UTF-8 conversion: list items are spliced
// into ICU's pattern unchanged, so a file name that is not UTF-8 comes out byte for byte.
//
//   auto loc = Tavrin::Ext::Locales::create("fr");
//   loc->get_plural_form(2, {"fichier", "fichiers"}).form;   // "fichiers"
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Ext {

class Locales : public Object {
 public:
  static constexpr double VERSION = 0.34;

  // The object for a tag ("en", "pt_br", "zh-TW"), or null when ICU has no data for its language.
  static std::shared_ptr<Locales> create(std::string_view tag);

  std::string class_name() const override { return "Tavrin::Ext::Locales"; }
  // The normalised tag ("pt_br").
  const std::string& tag() const { return tag_; }

  // The number with at most max_decimals fraction digits in the locale's digits and separators.
  std::string get_formatted_decimal(const Value& number, int max_decimals = 3) const;

  // The plural categories of the locale in canonical order (zero, one, two, few, many, other).
  const std::vector<std::string>& get_plural_form_categories() const { return categories_; }
  // The category of a number.
  std::string get_plural_category(const Value& number) const;
  struct PluralForm {
    std::string form;
    bool special_zero = false;
  };
  // The form for the number: forms are given in canonical category order; one form more than
  // there are categories is the special form for 0. A category without a form takes "other"'s,
  // else the last form given.
  PluralForm get_plural_form(const Value& number, const List& forms) const;

  // The items as an "and" / "or" list. Each item is quoted first when misc.list_quote_mode is
  // "all" ("none" otherwise).
  std::string get_list_and(const List& items) const;
  std::string get_list_or(const List& items) const;

  struct Misc {
    std::string list_quote_mode = "none";
  } misc;

  // The name of a language in this locale's language, or in its own (native) language.
  std::optional<std::string> get_language_from_code(std::string_view code, bool always_return = true) const;
  static std::optional<std::string> get_native_language_from_code(std::string_view code,
                                                                  bool always_return = true);
  // "left-to-right" or "right-to-left" (also "top-to-bottom" for vertical scripts).
  static std::string get_character_orientation_from_code_fast(std::string_view code);
  // The pattern that joins a language and a region in display names ("{0} ({1})").
  std::string get_locale_display_pattern() const;
  // The tags to try after this one: its language part (when different), then "en".
  std::vector<std::string> get_fallback_list() const;
  // The locale's quotation marks.
  std::pair<std::string, std::string> quotation_marks() const;

  // "pt-BR" -> "pt_br"; a tag with characters other than letters, digits, "-" and "_" gives "".
  static std::string normalize_tag(std::string_view tag);

 private:
  std::string list(const List& items, bool is_or) const;
  std::string tag_;
  std::string icu_name_;
  std::vector<std::string> categories_;
};
using LocalesPtr = std::shared_ptr<Locales>;

}  // namespace Tavrin::Ext
