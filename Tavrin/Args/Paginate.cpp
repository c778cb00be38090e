#include "Tavrin/Args/Paginate.hpp"

#include <algorithm>

#include "Tavrin/Exception.hpp"

namespace Tavrin {

namespace {

// A whole number written with digits only (or held as an integer), within range.
std::optional<long long> whole_number(const Value* v) {
  if (!v) return std::nullopt;
  if (v->is_int()) return v->as_int();
  if (!v->is_bytes()) return std::nullopt;
  const std::string& s = v->as_bytes();
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(s);
}

}  // namespace

Args::Paginate::Paginate(const Map& spec) {
  auto start = whole_number(spec.find("start"));
  auto size = whole_number(spec.find("size"));
  if (!start || *start < 0)
    throw_exception<Exceptions::InvalidParameter>("The page start must be a whole number of at least 0.");
  if (!size || *size < 1)
    throw_exception<Exceptions::InvalidParameter>("The page size must be a whole number of at least 1.");
  start_ = *start;
  size_ = *size;
}

long long Args::Paginate::apply(List& records) const {
  const auto total = static_cast<long long>(records.size());
  const long long first = std::min(start_, total);
  const long long last = std::min(total, first + std::min(size_, total));
  records.erase(records.begin() + last, records.end());
  records.erase(records.begin(), records.begin() + first);
  return total;
}

Value Args::Paginate::to_json_value() const { return Value::map({{"start", start_}, {"size", size_}}); }

}  // namespace Tavrin
