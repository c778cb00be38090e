#include "Tavrin/Form/Account.hpp"

namespace Tavrin::Form::Account {

Settings settings;

std::string demo() {
  return settings.demo ? settings.demo() : std::string("1");
}

Map server_config() {
  return settings.server_config ? settings.server_config() : Map{};
}

}  // namespace Tavrin::Form::Account
