/*
 * Keeps one logger and one locale handle, each created by the first call that asks for it, until
 * the registered reset drops both.
 */
#include "Tavrin/Imports.hpp"

#include "Tavrin/LoadModule.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::Imports {

namespace {
LoggerPtr shared_logger;
Locale::HandlePtr shared_locale;
ProcessStateRegistrar registrar("Tavrin::Imports shared objects", [] { _reset_lazy_facade(); });
}  // namespace

LoggerPtr logger() {
  if (!shared_logger) {
    // The module must be loaded before Logger::create() runs; later calls skip both steps.
    if (!LoadModule::module_is_loaded("Tavrin::Logger")) LoadModule::load_named_module("Tavrin::Logger");
    shared_logger = Logger::create();
  }
  return shared_logger;
}

Locale::HandlePtr locale() {
  if (!shared_locale) shared_locale = Locale::get_handle();
  return shared_locale;
}

void _reset_lazy_facade() {
  shared_logger.reset();
  shared_locale.reset();
}

}  // namespace Tavrin::Imports
