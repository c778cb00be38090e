#include "Tavrin/API/Registry.hpp"

#include <memory>

#include "Tavrin/Exception.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::API::Registry {

namespace {

struct Entry {
  std::function<Module()> build;
  std::unique_ptr<Module> module;  // once built
  std::string failure;             // once the builder failed
};

std::map<std::string, Entry, std::less<>>& entries() {
  static std::map<std::string, Entry, std::less<>> table;
  return table;
}

bool word_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool word_char(char c) { return word_start(c) || (c >= '0' && c <= '9'); }

ProcessStateRegistrar built_modules_reg("Tavrin::API::Registry built modules", [] { clear(); });

[[noreturn]] void load_error(std::string_view full_name, std::string text) {
  throw_exception("ModuleLoadError", Map{{"module", Value(full_name)}, {"error", Value(std::move(text))}});
}

}  // namespace

void add(std::string name, std::function<Module()> build) {
  auto& e = entries()[name];
  e.build = std::move(build);
  e.module.reset();
  e.failure.clear();
}

bool remove(std::string_view name) {
  auto it = entries().find(name);
  if (it == entries().end()) return false;
  entries().erase(it);
  return true;
}

void clear() {
  for (auto& [name, e] : entries()) {
    e.module.reset();
    e.failure.clear();
  }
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
    throw_exception("InvalidParameter", "“[_1]” is not a valid module name.", {Value(name)});
}

const Module& load(std::string_view full_name) {
  if (!is_valid_module_name(full_name)) load_error(full_name, "The name is not a valid module name.");
  if (!full_name.starts_with(NAMESPACE)) load_error(full_name, "The module is not an API module.");
  auto it = entries().find(full_name.substr(NAMESPACE.size()));
  if (it == entries().end()) load_error(full_name, "The module is not installed.");
  Entry& e = it->second;
  if (e.module) return *e.module;
  if (!e.failure.empty()) load_error(full_name, e.failure);
  try {
    e.module = std::make_unique<Module>(e.build());
  } catch (...) {
    e.failure = get_string_no_id(std::current_exception());
    if (e.failure.empty()) e.failure = "The module failed to build.";
    load_error(full_name, e.failure);
  }
  return *e.module;
}

const Module* loaded(std::string_view name) {
  auto it = entries().find(name);
  return it == entries().end() ? nullptr : it->second.module.get();
}

}  // namespace Tavrin::API::Registry
