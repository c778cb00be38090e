// Tavrin::Debug: the plain logging functions every module uses (one shared logger), and the
// process-wide debug switches. Each log_* function leaves errno as it found it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Logger.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Debug {

struct Settings {
  // The debug level of the process: the logger's setting Logger::settings.DEBUG_LEVEL, under
  // this module's name; Logger::debug writes only when it is true (or forced).
  Value& level = Logger::settings.DEBUG_LEVEL;
  // The hooks debug flag file; unset means the well-known path below the paths root.
  std::optional<std::string> HOOKS_DEBUG_FILE;
};
extern Settings settings;

std::string hooks_debug_file();

// The shared logger, created without options on first use; with an argument it becomes the
// shared logger.
LoggerPtr logger();
void logger(LoggerPtr shared);

bool log_error(std::string_view message);
bool log_warn(std::string_view message);
// As log_warn, with backtraces switched off for the one call.
bool log_warn_no_backtrace(std::string_view message);
bool log_invalid(std::string_view message);
bool log_deprecated(std::string_view message);
// Log, then raise Logger::DieError.
[[noreturn]] void log_panic(std::string_view message);
[[noreturn]] void log_die(std::string_view message);
bool log_info(std::string_view message);
// Writes only at a true debug level; a list or map is dumped.
std::optional<Logger::Event> log_debug(const Value& message,
                                       std::source_location where = std::source_location::current());

// Sets the level when one is given; returns the current level.
Value debug_level(std::optional<Value> level = std::nullopt);

// The size in bytes of the hooks debug flag file (0 when missing or empty), read once per process.
long long debug_hooks_value();

}  // namespace Tavrin::Debug
