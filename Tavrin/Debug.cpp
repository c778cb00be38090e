#include "Tavrin/Debug.hpp"

#include <sys/stat.h>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::Debug {

Settings settings;

namespace {
LoadModule::ModuleRegistrar module("Tavrin::Debug", {.preloaded = true});
LoggerPtr shared_logger;
std::optional<long long> hooks_value;
ProcessStateRegistrar registrar("Tavrin::Debug shared logger", [] {
  shared_logger.reset();
  hooks_value.reset();
});
}  // namespace

std::string hooks_debug_file() {
  return settings.HOOKS_DEBUG_FILE ? *settings.HOOKS_DEBUG_FILE : Paths::rooted("/var/tavrin/hooksdebug");
}

LoggerPtr logger() {
  if (!shared_logger) {
    ErrnoGuard keep;
    shared_logger = Logger::create();
  }
  return shared_logger;
}

void logger(LoggerPtr shared) {
  shared_logger = std::move(shared);
}

bool log_error(std::string_view message) {
  ErrnoGuard keep;
  return logger()->error(message);
}

bool log_warn(std::string_view message) {
  ErrnoGuard keep;
  return logger()->warn(message);
}

bool log_warn_no_backtrace(std::string_view message) {
  ErrnoGuard keep;
  Local no_trace(Logger::settings.ENABLE_BACKTRACE, std::optional<bool>(false));
  return logger()->warn(message);
}

bool log_invalid(std::string_view message) {
  ErrnoGuard keep;
  return logger()->invalid(message);
}

bool log_deprecated(std::string_view message) {
  ErrnoGuard keep;
  return logger()->deprecated(message);
}

void log_panic(std::string_view message) {
  ErrnoGuard keep;
  logger()->panic(message);
}

void log_die(std::string_view message) {
  ErrnoGuard keep;
  logger()->die(message);
}

bool log_info(std::string_view message) {
  ErrnoGuard keep;
  return logger()->info(message);
}

std::optional<Logger::Event> log_debug(const Value& message, std::source_location where) {
  ErrnoGuard keep;
  return logger()->debug(message, Logger::DebugSettings{}, where);
}

Value debug_level(std::optional<Value> level) {
  if (level && !level->is_undef()) settings.level = *level;
  return settings.level;
}

long long debug_hooks_value() {
  if (!hooks_value) {
    ErrnoGuard keep;
    struct stat st;
    hooks_value = ::stat(hooks_debug_file().c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  }
  return *hooks_value;
}

}  // namespace Tavrin::Debug
