#include "Tavrin/API/Registry.hpp"

#include <memory>

#include "Tavrin/Exception.hpp"
#include "Tavrin/ModuleTable.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::API::Registry {

namespace {

ModuleTable<Module>& table() {
  static ModuleTable<Module> t;
  return t;
}

bool word_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool word_char(char c) {
  return word_start(c) || (c >= '0' && c <= '9');
}

ProcessStateRegistrar built_modules_reg("Tavrin::API::Registry built modules", [] { clear(); });

[[noreturn]] void load_error(std::string_view full_name, std::string text) {
  throw_exception<Exceptions::ModuleLoadError>(
      Map{{"module", Value(full_name)}, {"error", Value(std::move(text))}});
}

}  // namespace

void add(std::string name, std::function<Module()> build) {
  table().add(std::move(name), std::move(build));
}

bool remove(std::string_view name) {
  return table().remove(name);
}

void clear() {
  table().forget_built();
}

bool is_valid_module_name(std::string_view name) {
  if (name.empty()) return false;
  std::size_t i = 0;
  while (true) {
    if (i >= name.size() || !word_start(name[i])) return false;
    while (i < name.size() && word_char(name[i])) ++i;
    if (i == name.size()) return true;
    if (name.substr(i, 2) != "::") return false;
    i += 2;
  }
}

void validate_module_name_or_die(std::string_view name) {
  if (!is_valid_module_name(name))
    throw_exception<Exceptions::InvalidParameter>("“[_1]” is not a valid module name.", {Value(name)});
}

const Module& load(std::string_view full_name) {
  if (!is_valid_module_name(full_name)) load_error(full_name, "The name is not a valid module name.");
  if (!full_name.starts_with(NAMESPACE)) load_error(full_name, "The module is not an API module.");
  std::string error;
  const Module* module = table().get(full_name.substr(NAMESPACE.size()), &error);
  if (!module) load_error(full_name, error);
  return *module;
}

const Module* loaded(std::string_view name) {
  return table().built(name);
}

}  // namespace Tavrin::API::Registry
