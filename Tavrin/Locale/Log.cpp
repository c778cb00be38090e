#include "Tavrin/Locale/Log.hpp"

#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin::Locale::Log {

Settings settings;

void info(std::string_view message) {
  ErrnoGuard keep;
  if (settings.sink) return settings.sink("info", message);
  Debug::log_info(message);
}

void warn(std::string_view message) {
  ErrnoGuard keep;
  if (settings.sink) return settings.sink("warn", message);
  Debug::log_warn(message);
}

}  // namespace Tavrin::Locale::Log
