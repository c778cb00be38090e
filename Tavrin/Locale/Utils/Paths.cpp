/*
 * Maps each kind of locale data to a fixed absolute path passed through Tavrin::Paths::rooted on
 * every call, so no result is cached here.
 */
#include "Tavrin/Locale/Utils/Paths.hpp"

#include "Tavrin/Paths.hpp"

namespace Tavrin::Locale::Utils::Paths {

std::string get_locale_database_root() {
  return Tavrin::Paths::rooted("/var/tavrin/locale");
}
std::string get_locale_yaml_root() {
  return Tavrin::Paths::rooted("/usr/local/tavrin/locale");
}
std::string get_legacy_lang_root() {
  return Tavrin::Paths::rooted("/usr/local/tavrin/lang");
}
std::string get_locale_yaml_local_root() {
  return Tavrin::Paths::rooted("/var/tavrin/locale.local");
}

}  // namespace Tavrin::Locale::Utils::Paths
