// Tavrin::Api2::Registry: the modules that offer functions of the legacy API version 2.
//
// Such a module (for example Tavrin::Locale) answers, through its `api2` function, a descriptor
// for each function it offers (a map: func, engine, needs_role, needs_feature, allow_demo,
// worker_node_type, postfunc, analytics), and has the implementing functions, which take their
// arguments as a flat list of name and value pairs and return their records. A module registers
// a builder under its name below "Tavrin::" ("Locale"); the executor (Tavrin::Api2::Exec) runs
// only what is registered here.
//
//   static Tavrin::Api2::Registry::Registrar reg("Locale", [] {
//     Tavrin::Api2::Module m;
//     m.api2 = Tavrin::Locale::api2;
//     m.functions["api2_numf"] = [](const List& a) { return List{Value(Tavrin::Locale::api2_numf(a))}; };
//     return m;
//   });
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Api2 {

// An implementing function: flat (name, value) pairs in, its return values out.
using Function = std::function<List(const List& pairs)>;

// A callable that a descriptor carries (postfunc, get_result, get_payload).
class Code : public Object {
 public:
  using Fn = std::function<Value(const List& args)>;
  explicit Code(Fn fn) : fn_(std::move(fn)) {}
  Value operator()(const List& args) const { return fn_ ? fn_(args) : Value(); }
  std::string class_name() const override { return "Tavrin::Api2::Code"; }

 private:
  Fn fn_;
};

// A descriptor value holding the callable.
Value code(Code::Fn fn);
// The callable a value holds, or nullptr when it holds none.
const Code* as_code(const Value& value);

struct Module {
  // The descriptor of a function, or nothing. Empty: the module has no api2 function.
  std::function<std::optional<Map>(std::string_view function)> api2;
  std::map<std::string, Function, std::less<>> functions;
};

namespace Registry {

// Registers (or replaces) the builder of a module.
void add(std::string name, std::function<Module()> build);
// Forgets a module (tests).
bool remove(std::string_view name);
// Forgets every built module and failure; the builders stay. Part of reset_process_state().
void clear();

struct Registrar {
  Registrar(std::string name, std::function<Module()> build) { add(std::move(name), std::move(build)); }
};

// The module, built on first use; nullptr for a module that is not registered or whose builder
// failed (the failure's text goes to `error` when given; a failed module keeps failing).
const Module* load(std::string_view name, std::string* error = nullptr);

}  // namespace Registry
}  // namespace Tavrin::Api2
