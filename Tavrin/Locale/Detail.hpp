// Internal helpers shared by the files of the locale handle.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::Locale::detail {

// Whether the tag is the base tag or one of its two aliases.
bool is_default_tag(std::string_view tag);
// The tags of the language-class files ("<tag>.lc") in the language-class folder.
std::vector<std::string> available_locales();
// The entries of a folder, sorted; empty when it does not exist; raises when it cannot be read.
std::vector<std::string> list_directory(const std::string& dir);

// The host's time zone name (what the TZ variable would name when it is unset).
std::string system_time_zone();
// The product's full version, for texts that name it.
std::string product_version();

}  // namespace Tavrin::Locale::detail
