#include "Tavrin/Api2/Registry.hpp"

#include <memory>

#include "Tavrin/Exception.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::Api2 {

Value code(Code::Fn fn) {
  return Value(ObjectPtr(std::make_shared<Code>(std::move(fn))));
}

const Code* as_code(const Value& value) {
  return value.is_object() ? dynamic_cast<const Code*>(value.object().get()) : nullptr;
}

namespace Registry {

namespace {

struct Entry {
  std::function<Module()> build;
  std::unique_ptr<Module> module;
  std::optional<std::string> failure;
};

std::map<std::string, Entry, std::less<>>& entries() {
  static std::map<std::string, Entry, std::less<>> table;
  return table;
}

ProcessStateRegistrar built_reg("Tavrin::Api2::Registry built modules", [] { clear(); });

}  // namespace

void add(std::string name, std::function<Module()> build) {
  auto& e = entries()[name];
  e.build = std::move(build);
  e.module.reset();
  e.failure.reset();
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
    e.failure.reset();
  }
}

const Module* load(std::string_view name, std::string* error) {
  auto it = entries().find(name);
  if (it == entries().end()) {
    if (error) *error = "The module is not installed.";
    return nullptr;
  }
  Entry& e = it->second;
  if (!e.module && !e.failure) {
    try {
      e.module = std::make_unique<Module>(e.build());
    } catch (...) {
      e.failure = get_string_no_id(std::current_exception());
      if (e.failure->empty()) e.failure = "The module failed to build.";
    }
  }
  if (e.failure && error) *error = *e.failure;
  return e.module.get();
}

}  // namespace Registry
}  // namespace Tavrin::Api2
