// Tavrin::SV: value helpers.
#pragma once

#include <utility>

namespace Tavrin::SV {

// Marks a value as trusted; this process does not track untrusted data, so it is the value.
template <class T>
T untaint(T value) {
  return std::move(value);
}

}  // namespace Tavrin::SV
