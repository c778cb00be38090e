#include "Tavrin/Math.hpp"

#include <cmath>
#include <cstdio>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Math {

double ceil(double x) {
  double t = std::trunc(x);
  return x - t > 0 ? t + 1 : t;
}

double floor(double x) {
  return std::trunc(x);
}

std::string floatto(double x, int n) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", n < 0 ? 0 : n > 100 ? 100 : n, x);
  return buf;
}

double roundto(double x, double step, double cap) {
  if (x >= cap) return cap;
  return step * std::trunc((x + 0.50000000000008 * step) / step);
}

namespace {
bool whole_number(const Value& v, long long& out) {
  std::string t = to_text(v);
  if (t.empty()) return false;
  std::size_t i = t[0] == '-' ? 1 : 0;
  if (i == t.size()) return false;
  for (std::size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  out = static_cast<long long>(to_number(v));
  return true;
}
}  // namespace

std::vector<long long> divide_with_random_translation(const Value& range, const Value& divisor, Want want) {
  if (want != Want::List) throw_raw<Exceptions::Generic>("Must be called in list");
  long long r = 0, d = 0;
  if (!whole_number(range, r))
    throw_raw<Exceptions::InvalidParameter>("Not a whole number: " + to_text(range));
  if (!whole_number(divisor, d) || d <= 0)
    throw_raw<Exceptions::InvalidParameter>("Not a whole number: " + to_text(divisor));
  if (r % d != 0)
    throw_raw<Exceptions::InvalidParameter>("The divisor " + std::to_string(d) +
                                            " does not divide the range " + std::to_string(r) + " evenly.");
  unsigned long long random = 0;
  if (!seams.random_bytes(&random, sizeof random))
    random = static_cast<unsigned long long>(seams.monotonic().tv_nsec);
  long long first = static_cast<long long>(random % static_cast<unsigned long long>(d));
  std::vector<long long> out;
  for (long long v = first, n = 0; n < r / d; ++n, v += d) out.push_back(v);
  return out;
}

}  // namespace Tavrin::Math
