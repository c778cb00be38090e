/*
 * Tests the locale objects without any phrase handling: tag normalisation, plural choice, number
 * and list formats, language names and writing direction. Locales::create() turns a tag into an
 * object, or into null when it has no such locale, and the other checks ask that object or a
 * static function for its data. The quoting mode for lists is state on the object, so checks that
 * need default behaviour run before it is changed or use a new object.
 */
#include "Tavrin/Ext/Locales.hpp"

#include <gtest/gtest.h>

namespace Tavrin::Ext {
namespace {

TEST(Locales, CreateAndTags) {
  // Case is lowered and the hyphen becomes an underscore. A tag with other characters becomes the
  // empty string, so path-like input names no locale.
  EXPECT_EQ(Locales::normalize_tag("pt-BR"), "pt_br");
  EXPECT_EQ(Locales::normalize_tag("../x"), "");
  ASSERT_TRUE(Locales::create("pt-BR"));
  EXPECT_EQ(Locales::create("pt-BR")->tag(), "pt_br");
  EXPECT_FALSE(Locales::create("xx"));
  EXPECT_FALSE(Locales::create("en/../de"));
  // The list starts with the parent language and ends with English; the tag itself is not in it.
  EXPECT_EQ(Locales::create("de_at")->get_fallback_list(), (std::vector<std::string>{"de", "en"}));
}

TEST(Locales, PluralCategoriesInCanonicalOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Locales::create("en")->get_plural_form_categories(), (V{"one", "other"}));
  EXPECT_EQ(Locales::create("ar")->get_plural_form_categories(),
            (V{"zero", "one", "two", "few", "many", "other"}));
  // Japanese does not inflect for number, so one form covers every count.
  EXPECT_EQ(Locales::create("ja")->get_plural_form_categories(), (V{"other"}));
}

TEST(Locales, PluralForms) {
  auto en = Locales::create("en");
  EXPECT_EQ(en->get_plural_form(1, {"file", "files"}).form, "file");
  EXPECT_EQ(en->get_plural_form(0, {"file", "files"}).form, "files");
  // One form more than categories: the last is the special form for 0.
  auto zero = en->get_plural_form(0, {"file", "files", "no files"});
  EXPECT_EQ(zero.form, "no files");
  EXPECT_TRUE(zero.special_zero);
  // The extra form leaves other counts alone: 2 still takes "files" and the flag stays false.
  EXPECT_FALSE(en->get_plural_form(2, {"file", "files", "no files"}).special_zero);
  // Fewer forms than categories: the missing ones take "other", which is the last form given.
  auto ar = Locales::create("ar");
  EXPECT_EQ(ar->get_plural_form(5, {"a", "b"}).form, "b");
  EXPECT_EQ(ar->get_plural_form(0, {"a", "b"}).form, "a");
}

TEST(Locales, DecimalsListsNamesDirections) {
  EXPECT_EQ(Locales::create("en")->get_formatted_decimal(1234567.891, 2), "1,234,567.89");
  // 2.5 lies midway between 2 and 3 and goes to the even neighbour.
  EXPECT_EQ(Locales::create("en")->get_formatted_decimal(Value(2.5), 0), "2");  // half-even
  EXPECT_EQ(Locales::create("de")->get_formatted_decimal(1234.5), "1.234,5");
  // Text is read as far as it looks like a number, so "12abc" counts as 12.
  EXPECT_EQ(Locales::create("en")->get_formatted_decimal(Value("12abc")), "12");

  auto en = Locales::create("en");
  EXPECT_EQ(en->get_list_and({"a", "b", "c"}), "a, b, and c");
  EXPECT_EQ(en->get_list_or({"a", "b"}), "a or b");
  EXPECT_EQ(en->get_list_and({}), "");
  EXPECT_EQ(en->get_list_and({"only"}), "only");
  // Bytes that are not UTF-8 come out as they went in.
  EXPECT_EQ(en->get_list_and({"caf\xE9", "b\xFF"}), "caf\xE9 and b\xFF");
  // The mode remains set on this object, which is why the unquoted results are checked above.
  en->misc.list_quote_mode = "all";
  EXPECT_EQ(en->get_list_and({"a", "b"}),
            "\xE2\x80\x9C"
            "a"
            "\xE2\x80\x9D and \xE2\x80\x9C"
            "b"
            "\xE2\x80\x9D");

  EXPECT_EQ(*Locales::create("en")->get_language_from_code("fr"), "French");
  EXPECT_EQ(*Locales::create("fr")->get_language_from_code("de"), "allemand");
  EXPECT_EQ(*Locales::get_native_language_from_code("de"), "Deutsch");
  // An unknown code comes back as its own name by default; passing false gives an empty optional
  // instead, so a caller can tell the two apart.
  EXPECT_EQ(*Locales::create("en")->get_language_from_code("qq"), "qq");
  EXPECT_FALSE(Locales::create("en")->get_language_from_code("qq", false));
  EXPECT_EQ(Locales::get_character_orientation_from_code_fast("ar"), "right-to-left");
  EXPECT_EQ(Locales::get_character_orientation_from_code_fast("he"), "right-to-left");
  EXPECT_EQ(Locales::get_character_orientation_from_code_fast("fr"), "left-to-right");
  EXPECT_EQ(Locales::create("en")->get_locale_display_pattern(), "{0} ({1})");
}

}  // namespace
}  // namespace Tavrin::Ext
