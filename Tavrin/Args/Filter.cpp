#include "Tavrin/Args/Filter.hpp"

#include "Tavrin/Args/Numbered.hpp"

namespace Tavrin {

namespace {

bool is_empty(const Value& v) {
  return v.is_undef() || Tavrin::to_text(v).empty();
}

}  // namespace

const std::vector<std::string> Args::Filter::Utils::EMPTY_TERM_IS_NO_OP = Records::empty_term_is_no_op();

std::vector<List> Args::Filter::Utils::parse_filters(const Map& filter_map) {
  return ArgsDetail::parse_numbered(filter_map, {COLUMN_KEY, TYPE_KEY, TERM_KEY}, SEPARATOR);
}

int Args::Filter::Utils::is_valid_filter_type(const Value& type) {
  return Records::is_filter_type(type) ? 1 : 0;
}

int Args::Filter::Utils::column_is_wildcard(const Value& column) {
  return Records::is_wildcard_column(column) ? 1 : 0;
}

List Args::Filter::Utils::filter_by_column_type_term(List& records, const Value& column, const Value& type,
                                                     const Value& term) {
  return Records::Filter(column, type, term).apply(records);
}

Args::Filter::Filter(Value column, Value type, Value term)
    : column_(std::move(column)), type_(std::move(type)), term_(std::move(term)) {
  if (!column_.is_scalar() || is_empty(column_))
    throw_exception<Exceptions::InvalidParameter>("A filter needs a column.", {}, {{"column", column_}});
  if (!Utils::is_valid_filter_type(type_))
    throw_exception<Exceptions::InvalidFilterType>(Map{{"type", type_}});
  if (!term_.is_scalar())
    throw_exception<Exceptions::InvalidParameter>("The filter term for “[_1]” must be a text.", {column_});
  // Compiles a pattern term, so that a bad one raises here rather than when applied.
  Records::Filter check(column_, type_, term_);
}

List Args::Filter::apply(List& records) const {
  return Utils::filter_by_column_type_term(records, column_, type_, term_);
}

Value Args::Filter::to_json_value() const {
  return Value::map({{"column", column_}, {"type", type_}, {"term", term_}});
}

}  // namespace Tavrin
