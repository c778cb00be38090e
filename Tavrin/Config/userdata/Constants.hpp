// Tavrin::Config::userdata::Constants: where the per-domain user data lives and the layout of
// the domain index.
//
// USERDATA_DIR()/<user>/main       the account's domain lists
// USERDATA_DIR()/<user>/<domain>   one domain's settings (<domain>_SSL: its secure variant)
// USERDATA_DIR()/<user>/dcache     the account's domain index, one "domain: f0==f1==..." line each
// CACHE_FILE()                     the index of every account (root only)
// Each index has a JSON copy beside it under its name plus CACHE_FILE_POSTFIX.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "Tavrin/Paths.hpp"

namespace Tavrin::Config::userdata::Constants {

inline std::string USERDATA_DIR() {
  return Paths::rooted("/var/tavrin/userdata");
}
inline std::string CACHE_FILE() {
  return Paths::rooted("/etc/userdatadomains");
}
inline constexpr std::string_view CACHE_FILE_POSTFIX = ".json";
// The per-user index below the user-data folder (with its separator).
inline constexpr std::string_view USER_CACHE_NAME = "/dcache";
inline constexpr std::string_view MAIN_FILE = "main";
inline constexpr std::string_view SSL_SUFFIX = "_SSL";

// Field numbers of an index line.
inline constexpr int FIELD_USER = 0;
inline constexpr int FIELD_OWNER = 1;
inline constexpr int FIELD_DOMAIN_TYPE = 2;
inline constexpr int FIELD_PARENT_DOMAIN = 3;
inline constexpr int FIELD_DOCROOT = 4;
inline constexpr int FIELD_MODSECURITY_DISABLED = 8;
inline constexpr int FIELD_PHP_VERSION = 9;
inline constexpr std::array<std::string_view, 10> FIELD_NAMES = {
    "user",    "owner",       "domain_type", "parent_domain",        "docroot",
    "ip_port", "ssl_ip_port", "ipv6",        "modsecurity_disabled", "php_version"};

// The domain type words of the index and of get_domain_type.
inline constexpr std::string_view TYPE_MAIN = "main";
inline constexpr std::string_view TYPE_ADDON = "addon";
inline constexpr std::string_view TYPE_PARKED = "parked";
inline constexpr std::string_view TYPE_SUB = "sub";

// Values of the argument that skips the addon check of load_userdata.
inline constexpr int ADDON_DOMAIN_CHECK_DO = 0;
inline constexpr int ADDON_DOMAIN_CHECK_SKIP = 1;

// The user-data folder of a user.
inline std::string userdata_dir(std::string_view user) {
  return USERDATA_DIR() + "/" + std::string(user);
}

}  // namespace Tavrin::Config::userdata::Constants
