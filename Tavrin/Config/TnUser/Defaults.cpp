/*
 * Builds one constant, ordered table of key and value pairs and hands out references to that
 * single instance.
 */
#include "Tavrin/Config/TnUser/Defaults.hpp"

namespace Tavrin::Config::TnUser::Defaults {

const std::vector<std::pair<std::string, Value>>& DEFAULTS_KV() {
  // The function-local static is built on the first call, and the language makes that safe when
  // threads race. A vector of pairs keeps the written order. Value() leaves IP and LANG present
  // but undefined, unlike the entries that hold an empty string.
  static const std::vector<std::pair<std::string, Value>> kv = {
      {"BWLIMIT", Value(UNLIMITED)},
      {"MAXADDON", Value(UNLIMITED)},
      {"MAXFTP", Value(UNLIMITED)},
      {"MAXLST", Value(UNLIMITED)},
      {"MAXPARK", Value(UNLIMITED)},
      {"MAXPOP", Value(UNLIMITED)},
      {"MAXSQL", Value(UNLIMITED)},
      {"DEMO", Value(0)},
      {"DEBUG", Value(0)},
      {"FEATUREDEBUG", Value(0)},
      {"SUSPENDED", Value(0)},
      {"HASSHELL", Value(0)},
      {"LOCALE_LOG_MISSING", Value(0)},
      {"MAX_EMAIL_PER_HOUR", Value(0)},
      {"CONTACTEMAIL", Value("")},
      {"CONTACTEMAIL2", Value("")},
      {"RS", Value("")},
      {"IP", Value()},
      {"LANG", Value()},
      {"MAXPASSENGERAPPS", Value(4)},
      {"OWNER", Value(ROOT_NAME)},
      {"FEATURELIST", Value("default")},
      {"PLAN", Value("default")},
      {"MAILBOX_FORMAT", Value("maildir")},
      {"MXCHECK", Value("local")},
      {"UTF8MAILBOX", Value("1")},
  };
  return kv;
}

}  // namespace Tavrin::Config::TnUser::Defaults
