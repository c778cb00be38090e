#include "Tavrin/Imports.hpp"

#include "Tavrin/LoadModule.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::Imports {

namespace {
LoggerPtr shared_logger;
ProcessStateRegistrar registrar("Tavrin::Imports shared objects", [] { _reset_lazy_facade(); });
}  // namespace

LoggerPtr logger() {
  if (!shared_logger) {
    if (!LoadModule::module_is_loaded("Tavrin::Logger")) LoadModule::load_named_module("Tavrin::Logger");
    shared_logger = Logger::create();
  }
  return shared_logger;
}

void _reset_lazy_facade() { shared_logger.reset(); }

}  // namespace Tavrin::Imports
