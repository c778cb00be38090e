// Tavrin::Locale::Utils::Legacy: the old-style language names of account settings and cookies
// ("english", "german-utf8") and their locale tags.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::Locale::Utils::Legacy {

// Each old-style name replaced by its tag; anything else (a tag, an unknown word) unchanged.
std::vector<std::string> map_any_old_style_to_new_style(const std::vector<std::string>& names);
// The old-style name that best fits a tag ("de_at" -> "german"); "english" when none does.
std::string get_best_guess_of_legacy_from_locale(std::string_view tag);

}  // namespace Tavrin::Locale::Utils::Legacy
