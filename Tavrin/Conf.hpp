// Tavrin::Conf: the product configuration object that names the server's default themes. The
// product's own module is not part of this system; this small one answers from the fixed
// defaults, and tests or a site may replace the answers through settings.
#pragma once

#include <functional>
#include <string>

namespace Tavrin {

class Conf {
 public:
  struct Settings {
    // Unset: the fixed default theme names of Tavrin::Config::Constants.
    std::function<std::string()> tavrin_theme;
    std::function<std::string()> default_webmail_theme;
  };
  static Settings settings;

  Conf() = default;
  // The server's default theme of the account interface.
  std::string tavrin_theme() const;
  // The server's default webmail theme.
  std::string default_webmail_theme() const;
};

}  // namespace Tavrin
