// Tavrin::HiRes: time, stat and fstat with sub-second precision. The functions come from a
// routing table: from the high-resolution clock library ("hr") once that is loaded, else from
// the system's own implementations (Tavrin::TimeHiRes, Tavrin::NanoStat).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Tavrin/NanoStat.hpp"

namespace Tavrin::HiRes {

// Preloads: "hr" the high-resolution clock library, "self" the system's own implementations.
// Any other value raises InvalidParameter naming it.
void import(const std::string& preload);

double time();
std::optional<NanoStat::Stat> stat(const std::string& path);
std::optional<NanoStat::Stat> fstat(int fd);

// One routing-table entry: the implementation module and function, and the high-resolution
// library's function (empty when it has none).
struct Route {
  std::string name;
  std::string module;
  std::string function;
  std::string library_function;
};
const std::vector<Route>& routing_table();
// The route of a function name; raises InvalidParameter for a name not in the table.
const Route& route(const std::string& name);
// Which implementation serves a function now: "library" or "system".
std::string provider(const std::string& name);

}  // namespace Tavrin::HiRes
