#include "Tavrin/Args/Sort.hpp"

#include "Tavrin/Args/Numbered.hpp"
#include "Tavrin/Exception.hpp"

namespace Tavrin {

const std::vector<std::string>& Args::Sort::Utils::methods() {
  return Records::sort_method_names();
}

bool Args::Sort::Utils::is_valid_sort_method(const Value& method) {
  return Records::sort_method(method).has_value();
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

Records::SortKey Args::Sort::sort_key() const {
  return {Tavrin::to_text(column_), *Records::sort_method(Value(method_)), reverse_ != 0};
}

void Args::Sort::apply(List& records) const {
  Records::sort(records, {sort_key()});
}

Value Args::Sort::to_json_value() const {
  return Value::map({{"column", column_}, {"reverse", reverse_}, {"method", method_}});
}

}  // namespace Tavrin
