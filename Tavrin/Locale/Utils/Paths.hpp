// Tavrin::Locale::Utils::Paths: the folders of the locale data (below the paths root).
#pragma once

#include <string>

namespace Tavrin::Locale::Utils::Paths {

// The compiled lexicon files (cdb), one per locale, themes in a sub-folder.
std::string get_locale_database_root();
// The source lexicons that the cdb files are built from, one per locale.
std::string get_locale_yaml_root();
std::string get_legacy_lang_root();
std::string get_locale_yaml_local_root();

}  // namespace Tavrin::Locale::Utils::Paths
