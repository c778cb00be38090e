/*
 * Answers questions about the account and the server: the password-cache lookups turn an exception
 * into no value, and the others call an installed function or use a fixed default.
 */
#include "Tavrin/Form/Account.hpp"

#include <exception>

#include "Tavrin/PwCache.hpp"

namespace Tavrin::Form::Account {

std::optional<std::string> pwcache_gethomedir() {
  try {
    return PwCache::gethomedir();
  } catch (const std::exception&) {
    return std::nullopt;  // the password entry is asked next
  }
}

std::optional<std::string> pwcache_getusername() {
  try {
    return PwCache::getusername();
  } catch (const std::exception&) {
    // A failed lookup counts as an unknown name.
    return std::nullopt;
  }
}

Settings settings;

std::string demo() {
  return settings.demo ? settings.demo() : std::string("1");
}

Map server_config() {
  return settings.server_config ? settings.server_config() : Map{};
}

}  // namespace Tavrin::Form::Account
