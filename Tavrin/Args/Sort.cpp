#include "Tavrin/Args/Sort.hpp"

#include <algorithm>

#include "Tavrin/Args/Numbered.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/StringFunc/Case.hpp"

namespace Tavrin {

namespace {

// The field a record sorts by, as a value (undefined when the record lacks it).
Value field_of(const Value& record, const std::string& column) {
  const Value* v = record.find(column);
  return v ? *v : Value();
}

// Three-way comparison of two field values by method.
int compare(const std::string& method, const Value& a, const Value& b) {
  if (method == "numeric") {
    double x = to_number(a), y = to_number(b);
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  std::string x = Tavrin::to_text(a), y = Tavrin::to_text(b);
  if (method == "lexicographic_caseless") {
    x = StringFunc::Case::ToLower(x);
    y = StringFunc::Case::ToLower(y);
  }
  int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

const std::vector<std::string>& Args::Sort::Utils::methods() {
  static const std::vector<std::string> names = {"lexicographic", "lexicographic_caseless", "numeric"};
  return names;
}

bool Args::Sort::Utils::is_valid_sort_method(const Value& method) {
  if (!method.is_scalar() || method.is_undef()) return false;
  const std::string name = Tavrin::to_text(method);
  return std::find(methods().begin(), methods().end(), name) != methods().end();
}

std::vector<List> Args::Sort::Utils::parse_sorts(const Map& sort_map) {
  return ArgsDetail::parse_numbered(sort_map, {COLUMN_KEY, REVERSE_KEY, METHOD_KEY}, '_');
}

Args::Sort::Sort(const Map& spec) {
  const Value* column = spec.find("column");
  const Value* reverse = spec.find("reverse");
  const Value* method = spec.find("method");
  if (!column || !column->is_scalar() || Tavrin::to_text(*column).empty())
    throw_exception<Exceptions::InvalidParameter>("A sort needs a column.");
  if (!method || !Utils::is_valid_sort_method(*method))
    throw_exception<Exceptions::InvalidParameter>("“[_1]” is not a valid sort method.",
                                                  {method ? *method : Value()});
  column_ = *column;
  reverse_ = reverse && truthy(*reverse) ? 1 : 0;
  method_ = Tavrin::to_text(*method);
}

void Args::Sort::apply(List& records) const {
  const std::string column = Tavrin::to_text(column_);
  std::vector<std::pair<Value, Value>> keyed;  // (field, record)
  keyed.reserve(records.size());
  for (auto& r : records) keyed.emplace_back(field_of(r, column), std::move(r));
  const bool rev = reverse_ != 0;
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    int c = compare(method_, a.first, b.first);
    return rev ? c > 0 : c < 0;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) records[i] = std::move(keyed[i].second);
}

Value Args::Sort::to_json_value() const {
  return Value::map({{"column", column_}, {"reverse", reverse_}, {"method", method_}});
}

}  // namespace Tavrin
