#include "Tavrin/Api2/Registry.hpp"

#include <memory>

#include "Tavrin/Exception.hpp"
#include "Tavrin/ModuleTable.hpp"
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

ModuleTable<Module>& table() {
  static ModuleTable<Module> t;
  return t;
}

ProcessStateRegistrar built_reg("Tavrin::Api2::Registry built modules", [] { clear(); });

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

const Module* load(std::string_view name, std::string* error) {
  return table().get(name, error);
}

}  // namespace Registry
}  // namespace Tavrin::Api2
