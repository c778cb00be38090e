#include "Tavrin/Conf.hpp"

#include "Tavrin/Config/Constants.hpp"

namespace Tavrin {

Conf::Settings Conf::settings;

std::string Conf::tavrin_theme() const {
  return settings.tavrin_theme ? settings.tavrin_theme() : Config::Constants::DEFAULT_TAVRIN_THEME;
}

std::string Conf::default_webmail_theme() const {
  return settings.default_webmail_theme ? settings.default_webmail_theme()
                                        : Config::Constants::DEFAULT_WEBMAIL_THEME;
}

}  // namespace Tavrin
