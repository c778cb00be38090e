#include "Tavrin/Args/Paginate.hpp"

#include <optional>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Records.hpp"

namespace Tavrin {

namespace {

// A whole number written with digits only (or held as an integer), within range.
std::optional<long long> whole_number(const Value* v) {
  if (!v) return std::nullopt;
  if (v->is_int()) return v->as_int();
  if (!v->is_bytes()) return std::nullopt;
  return Records::whole_number(v->as_bytes(), 18);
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
  return Records::paginate(records, start_, size_);
}

Value Args::Paginate::to_json_value() const {
  return Value::map({{"start", start_}, {"size", size_}});
}

}  // namespace Tavrin
