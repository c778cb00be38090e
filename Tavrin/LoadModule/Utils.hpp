// Tavrin::LoadModule::Utils: the answers about module names and the table of loaded modules,
// for code that only asks (the functions are those of Tavrin::LoadModule).
#pragma once

#include "Tavrin/LoadModule.hpp"

namespace Tavrin::LoadModule::Utils {

using ::Tavrin::LoadModule::is_valid_module_name;
using ::Tavrin::LoadModule::module_is_loaded;
using ::Tavrin::LoadModule::module_path;

}  // namespace Tavrin::LoadModule::Utils
