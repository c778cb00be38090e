// The log lines of the locale modules (warnings about lexicon files, missing phrases), written
// through one sink so that tests can read them. Without a sink they go to the shared logger.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Tavrin::Locale::Log {

struct Settings {
  // Receives (level, message); level is "info" or "warn".
  std::function<void(std::string_view level, std::string_view message)> sink;
};
extern Settings settings;

void info(std::string_view message);
void warn(std::string_view message);

}  // namespace Tavrin::Locale::Log
