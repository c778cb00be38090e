#include "Tavrin/Ext/I18N/LangTags.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "Tavrin/Locale/Utils/Legacy.hpp"

namespace T = Tavrin::Ext::I18N::LangTags;
using V = std::vector<std::string>;

TEST(LangTags, TagsAndLocaleNames) {
  EXPECT_TRUE(T::is_language_tag("en-US"));
  EXPECT_TRUE(T::is_language_tag("i-default"));
  EXPECT_FALSE(T::is_language_tag("en_US"));
  EXPECT_FALSE(T::is_language_tag("en-\n"));
  EXPECT_EQ(T::locale2language_tag("en_US.UTF-8"), "en-us");
  EXPECT_EQ(T::locale2language_tag("de_DE@euro"), "de-de");
  EXPECT_EQ(T::locale2language_tag("PT-br"), "pt-br");
  EXPECT_EQ(T::locale2language_tag("es_419"), "es-419");
  for (const char* bad : {"C", "POSIX", "", "../de", "en US"})
    EXPECT_FALSE(T::locale2language_tag(bad)) << bad;
  EXPECT_EQ(T::alternate_language_tags("he-IL"), V{"iw-il"});
  EXPECT_EQ(T::alternate_language_tags("in"), V{"id"});
  EXPECT_TRUE(T::alternate_language_tags("de").empty());
}

TEST(LangTags, SuperTagsAndPanicLanguages) {
  EXPECT_EQ(T::super_languages("de-at-vienna"), (V{"de-at", "de"}));
  EXPECT_TRUE(T::super_languages("i-default").empty());
  EXPECT_EQ(T::implicate_supers({"de-at", "fr-ca", "fr"}), (V{"de-at", "de", "fr-ca", "fr"}));
  EXPECT_EQ(T::implicate_supers_strictly({"de-at", "fr-ca"}), (V{"de-at", "fr-ca", "de", "fr"}));
  EXPECT_EQ(T::panic_languages({"de-at", "fr"}), (V{"de", "en"}));
  EXPECT_EQ(T::panic_languages({"en"}), V{});
}

TEST(LangTags, DetectReadsTheEnvironment) {
  struct Env {
    const char* name;
    const char* value;
  } vars[] = {{"REQUEST_METHOD", nullptr}, {"HTTP_ACCEPT_LANGUAGE", nullptr},
              {"LANGUAGE", "fr_CA:de"},    {"LC_ALL", nullptr},
              {"LC_MESSAGES", "C"},        {"LANG", "en_US.UTF-8"}};
  for (const auto& v : vars) v.value ? setenv(v.name, v.value, 1) : unsetenv(v.name);
  EXPECT_EQ(T::Detect::detect(), (V{"fr-ca", "de", "en-us"}));
  setenv("REQUEST_METHOD", "GET", 1);
  setenv("HTTP_ACCEPT_LANGUAGE", "da, en-gb;q=0.8, xx;q=0, en;q=0.9, *;q=0.1", 1);
  EXPECT_EQ(T::Detect::detect(), (V{"da", "en", "en-gb"}));
  for (const char* n : {"REQUEST_METHOD", "HTTP_ACCEPT_LANGUAGE", "LANGUAGE", "LC_MESSAGES", "LANG"})
    unsetenv(n);
}

TEST(LegacyNames, MapBothWays) {
  namespace Lg = Tavrin::Locale::Utils::Legacy;
  EXPECT_EQ(Lg::map_any_old_style_to_new_style({"english", "German-UTF8", "pt_br", "klingon"}),
            (V{"en", "de", "pt_br", "klingon"}));
  EXPECT_EQ(Lg::get_best_guess_of_legacy_from_locale("de_at"), "german");
  EXPECT_EQ(Lg::get_best_guess_of_legacy_from_locale("pt_br"), "brazilian");
  EXPECT_EQ(Lg::get_best_guess_of_legacy_from_locale("xx"), "english");
}
