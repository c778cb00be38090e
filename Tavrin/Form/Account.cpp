#include "Tavrin/Form/Account.hpp"

#include "Tavrin/Quota.hpp"

namespace Tavrin::Form::Account {

namespace {
Settings defaults() {
  Settings s;
  s.displayquota = [] { return Quota::displayquota(); };
  s.QUOTA_NOT_ENABLED_STRING = Quota::QUOTA_NOT_ENABLED_STRING;
  return s;
}
}  // namespace

Settings settings = defaults();

std::string demo() {
  return settings.demo ? settings.demo() : std::string("1");
}

Map server_config() {
  return settings.server_config ? settings.server_config() : Map{};
}

}  // namespace Tavrin::Form::Account
