// The language names and text directions of the locales the product knows, for the locale
// handle's name and direction look-ups.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::Locale::Names {

struct Language {
  const char* tag;
  const char* name;    // in English
  const char* native;  // in the language itself
};
// Every known locale, in tag order.
const std::vector<Language>& languages();
// The entry of a tag (case-insensitive, "-" and "_" alike), else of its primary language.
const Language* find(std::string_view tag);
// Whether the language of the tag is written right to left.
bool is_rtl_language(std::string_view tag);

}  // namespace Tavrin::Locale::Names
