// Tavrin::Math: rounding helpers with the system's own rules.
#pragma once

#include <string>
#include <vector>

#include "Tavrin/Context.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Math {

// The smallest whole number not below x (correct for negative x).
double ceil(double x);
// x truncated toward zero: -1.5 gives -1.
double floor(double x);
// x in fixed-point notation with n decimals.
std::string floatto(double x, int n);
inline std::string _floatNum(double x, int n) {
  return floatto(x, n);
}
// The cap when x >= cap, else step * trunc((x + 0.50000000000008 * step) / step): values on a
// half step round up.
double roundto(double x, double step, double cap);
// range / divisor numbers: first, first + divisor, ..., with first a random whole number below
// divisor. Both must be whole numbers and divisor must divide range; called for a list only.
std::vector<long long> divide_with_random_translation(const Value& range, const Value& divisor,
                                                      Want want = Want::List);

}  // namespace Tavrin::Math
