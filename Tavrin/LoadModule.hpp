// Tavrin::LoadModule: modules loaded on first use.
//
// Every module is linked into the program; what "loading" means is running the module's load
// step (and, when arguments are given, its import step) once, on first use. Modules make
// themselves known through a ModuleRegistrar at namespace scope. The table of loaded modules is
// keyed by the module's relative file path ("Tavrin/Logger.pm"): an entry with a value is a
// loaded module, an entry without one a module whose load failed, and no entry a module never
// loaded (or one that is absent from the program).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::LoadModule {

// What a module supplies to the registry.
struct ModuleDef {
  // The load step: sets the module up; raising means the load failed.
  std::function<void()> load;
  // The import step, run when a load names arguments.
  std::function<void(const std::vector<std::string>& args)> import;
  // Part of the program's prepared start-up state: counts as loaded from the start.
  bool preloaded = false;
};

// Makes a module known (a later registration of the same name replaces it).
void register_module(std::string name, ModuleDef def);
// Forgets a module and its table entry (for tests).
void unregister_module(std::string_view name);

// A namespace-scope object that registers a module at start-up.
struct ModuleRegistrar {
  ModuleRegistrar(std::string name, ModuleDef def) { register_module(std::move(name), std::move(def)); }
};

enum class ModuleState {
  Absent,     // not in the program
  Available,  // in the program, not loaded yet
  Loaded,
  Failed,  // its load failed (and was not cleared for a retry)
};
ModuleState module_state(std::string_view name);

// The module-file extension of table keys.
inline constexpr std::string_view MODULE_EXTENSION = ".pm";

// Raises: a name holding "/" (raw InvalidParameter), an invalid name (InvalidParameter), an
// argument that is a list, map or object (raw InvalidParameter), a failed load
// (ModuleLoadError). A module already loaded returns at once: no import step runs again.
// errno is unchanged afterwards.
std::string load_named_module(std::string_view name, const List& args = {});

// Loads "Tavrin::" + relative name; on a bad name or a failed load logs a warning and returns
// false. True only when the module is loaded.
bool loadmodule(std::string_view relative_name);

// Loads the module unless the table has an entry for it: true when it was loaded now, false
// when it was there already or the load failed (the entry is then removed, so a later call tries
// again, and a warning is logged).
bool lazy_load_module(std::string_view name);

// Whether "Tavrin::" + relative name is loaded. A module whose load failed is not.
bool tavrin_namespace_module_is_loaded(std::string_view relative_name);

// Whether the module is loaded (its table entry has a value).
bool module_is_loaded(std::string_view name);

// "A::B::C" gives "A/B/C.pm"; a name already ending in ".pm" gets no second one; an undefined
// or empty name is returned as it is.
std::string module_path(std::string_view name);

// A letter or underscore, word characters, then more word-character parts after "::" or "'".
bool is_valid_module_name(std::string_view name);

// The table of loaded modules: relative path to whether the load succeeded.
std::vector<std::pair<std::string, bool>> loaded_modules_table();

}  // namespace Tavrin::LoadModule
