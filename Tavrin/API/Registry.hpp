// Tavrin::API::Registry: the API modules that this program contains. A module registers a
// builder under its short name ("Fileman"); the builder runs the first time the module is
// needed and gives the module's function table and functions. The call frame runs only
// functions found here, so the registry is the allow-list of what a request can call.
//
//   static Tavrin::API::Registry::Registrar reg("Fileman", [] {
//     Tavrin::API::Module m;
//     m.functions["list_files"] = list_files;
//     return m;
//   });
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/API/Table.hpp"

namespace Tavrin::API {

// The namespace of API modules.
inline constexpr std::string_view NAMESPACE = "Tavrin::API::";

struct Module {
  // The module's %API table; absent when the module has none.
  std::optional<Table> table;
  std::map<std::string, Function, std::less<>> functions;
};

namespace Registry {

// Registers (or replaces) the builder of a module.
void add(std::string name, std::function<Module()> build);
// Forgets a module (tests).
bool remove(std::string_view name);
// Forgets every built module and every failure; the builders stay, so the next load builds
// afresh. Part of Tavrin::reset_process_state().
void clear();

struct Registrar {
  Registrar(std::string name, std::function<Module()> build) { add(std::move(name), std::move(build)); }
};

// Whether a text is a valid module name: parts of letters, digits and "_" (not starting with a
// digit) separated by "::".
bool is_valid_module_name(std::string_view name);
// Raises InvalidParameter unless the name is valid.
void validate_module_name_or_die(std::string_view name);

// The module with the full name "Tavrin::API::<name>", built on first use. Raises
// ModuleLoadError (fields module, error) for an invalid or unknown name or a builder that
// fails; a failed module keeps failing.
const Module& load(std::string_view full_name);
// The module when it is already built, else nullptr (nothing is built).
const Module* loaded(std::string_view name);

}  // namespace Registry
}  // namespace Tavrin::API
