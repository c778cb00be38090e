// Tavrin::OrDie: converts between raised errors and (status, values...) returns.
#pragma once

#include <functional>
#include <string>

#include "Tavrin/Context.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::OrDie {

struct MultiReturn {
  bool ok = false;
  List values;        // the action's results when it completed
  std::string error;  // get_string of the caught error when it raised
};

// Runs the action inside an exception guard: (1, results) or (0, the error's text).
// Must be called for a list.
MultiReturn convert_die_to_multi_return(const std::function<List()>& action, Want want = Want::List);

// The inverse: the action returns (status, values...). A false status raises a raw base
// exception whose text is the first value, the remaining values kept in the field
// "extra_returns". Otherwise the values (for a list) or the first value (for one value; more
// than one value then raises a context error).
List multi_return(const std::function<List()>& action, Want want = Want::List);

}  // namespace Tavrin::OrDie
