// The function table of an API module: what the call frame checks before it runs a function,
// and the functions themselves. A module registers its table with Tavrin::API::Registry; the
// frame can call only what is registered there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Tavrin/Value.hpp"

namespace Tavrin {

class Args;
class Result;

namespace Analytics {
class Operation;
}

namespace API {

// An API function: reads its arguments, fills the result; the truth of the return value
// becomes the call's status.
using Function = std::function<Value(Args&, Result&)>;

// Analytics control of one function.
struct AnalyticsControl {
  std::optional<std::string> verb;  // required when analytics run
  std::optional<std::string> noun;  // required when analytics run
  // Adds the call's payload to the operation, given the raw argument map.
  std::function<void(Analytics::Operation&, const Map&)> get_payload;
};

// One function's entry in the table; every field is optional.
struct FunctionEntry {
  std::optional<std::string> needs_role;
  std::optional<std::string> needs_feature;
  bool allow_demo = false;
  std::optional<std::string> worker_node_type;
  bool requires_json = false;
  std::optional<AnalyticsControl> analytics;
  // Default sort method by column name.
  std::map<std::string, std::string> sort_method;
};

// The table of a module (its %API): module-wide requirements and the function entries.
struct Table {
  std::optional<std::string> _needs_role;
  std::optional<std::string> _needs_feature;
  std::optional<std::string> _worker_node_type;
  std::map<std::string, FunctionEntry> entries;

  // The entry of a function, or nullptr.
  const FunctionEntry* entry(const std::string& function) const {
    auto it = entries.find(function);
    return it == entries.end() ? nullptr : &it->second;
  }
};

}  // namespace API
}  // namespace Tavrin
