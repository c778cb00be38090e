// Tavrin::OrDie: converts between raised errors and non-raising returns (Tavrin::Expected, or
// the (status, values...) lists of callers that speak the list form).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "Tavrin/Context.hpp"
#include "Tavrin/Expected.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::OrDie {

// Runs the action inside an exception guard: its results, or get_string of the caught error.
// Must be called for a list.
Expected<List> convert_die_to_multi_return(const std::function<List()>& action, Want want = Want::List);

// The inverse: the action returns (status, values...). A false status raises a raw base
// exception whose text is the first value, the remaining values kept in the field
// "extra_returns". Otherwise the values (for a list) or the first value (for one value; more
// than one value then raises a context error).
List multi_return(const std::function<List()>& action, Want want = Want::List);

// Raises a raw base exception with the error's text (no extra returns).
[[noreturn]] void raise_error(const std::string& text);

// The result of a non-raising call, or its error raised as multi_return raises a false status.
template <class T>
T or_die(Expected<T> got) {
  if (!got) raise_error(got.error());
  if constexpr (!std::is_void_v<T>) return std::move(got).value();
}

}  // namespace Tavrin::OrDie
