#include "Tavrin/Args/Filter.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "Tavrin/Args/Numbered.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/StringFunc/Case.hpp"

TAVRIN_EXCEPTION_TYPE_DEFINE(::Tavrin::Exceptions::InvalidFilterType)

namespace Tavrin {

namespace {

struct Registrations {
  Registrations() {
    Exception::register_type<Exceptions::InvalidFilterType>([](const Exception& e) {
      return std::pair<std::string, List>("“[_1]” is not a valid filter type.", {e.get("type")});
    });
  }
} registrations;

// The term under test, prepared once per filter run.
struct Term {
  std::string text;
  std::string lower;
  double number = 0;
  std::optional<Regex> pattern;
};

bool is_unlimited(const Value& v) {
  return !v.is_undef() && v.is_scalar() && StringFunc::Case::ToLower(Tavrin::to_text(v)) == Args::Filter::Utils::UNLIMITED;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

using FilterFn = bool (*)(const Value&, const Term&);

const std::map<std::string, FilterFn, std::less<>>& filter_functions() {
  static const std::map<std::string, FilterFn, std::less<>> table = {
      {"contains", [](const Value& v, const Term& t) { return contains(StringFunc::Case::ToLower(Tavrin::to_text(v)), t.lower); }},
      {"begins",
       [](const Value& v, const Term& t) { return std::string_view(StringFunc::Case::ToLower(Tavrin::to_text(v))).starts_with(t.lower); }},
      {"ends", [](const Value& v, const Term& t) { return std::string_view(StringFunc::Case::ToLower(Tavrin::to_text(v))).ends_with(t.lower); }},
      {"matches", [](const Value& v, const Term& t) { return t.pattern && t.pattern->test(Tavrin::to_text(v)); }},
      {"eq", [](const Value& v, const Term& t) { return Tavrin::to_text(v) == t.text; }},
      {"ne", [](const Value& v, const Term& t) { return Tavrin::to_text(v) != t.text; }},
      {"lt", [](const Value& v, const Term& t) { return is_unlimited(v) || to_number(v) < t.number; }},
      {"gt", [](const Value& v, const Term& t) { return !is_unlimited(v) && to_number(v) > t.number; }},
      {"lt_handle_unlimited",
       [](const Value& v, const Term& t) {
         double n = to_number(v);
         return !is_unlimited(v) && n != 0 && n < t.number;
       }},
      {"gt_handle_unlimited",
       [](const Value& v, const Term& t) {
         double n = to_number(v);
         return is_unlimited(v) || n == 0 || n > t.number;
       }},
  };
  return table;
}

FilterFn find_filter(const Value& type) {
  if (!type.is_scalar() || type.is_undef()) return nullptr;
  auto it = filter_functions().find(Tavrin::to_text(type));
  return it == filter_functions().end() ? nullptr : it->second;
}

Term make_term(const Value& type, const Value& term) {
  Term t;
  t.text = Tavrin::to_text(term);
  t.lower = StringFunc::Case::ToLower(t.text);
  t.number = to_number(term);
  if (Tavrin::to_text(type) == "matches") t.pattern.emplace(t.text);
  return t;
}

// A value passes when it passes itself, or, being a list, when any element passes.
bool value_passes(const Value& v, FilterFn fn, const Term& t) {
  if (v.is_list()) {
    for (const auto& item : v.as_list())
      if (fn(item, t)) return true;
    return false;
  }
  return fn(v, t);
}

bool record_passes(const Value& record, const std::string& column, bool wildcard, FilterFn fn, const Term& t) {
  if (wildcard) {
    if (!record.is_map()) return false;
    for (const auto& [name, value] : record.as_map())
      if (value_passes(value, fn, t)) return true;
    return false;
  }
  const Value* field = record.find(column);
  return value_passes(field ? *field : Value(), fn, t);
}

bool is_empty(const Value& v) { return v.is_undef() || Tavrin::to_text(v).empty(); }

}  // namespace

const std::vector<std::string> Args::Filter::Utils::EMPTY_TERM_IS_NO_OP = {"contains", "begins", "ends", "matches"};

std::vector<List> Args::Filter::Utils::parse_filters(const Map& filter_map) {
  return ArgsDetail::parse_numbered(filter_map, {COLUMN_KEY, TYPE_KEY, TERM_KEY}, SEPARATOR);
}

int Args::Filter::Utils::is_valid_filter_type(const Value& type) {
  return type.is_scalar() && !is_empty(type) && find_filter(type) ? 1 : 0;
}

int Args::Filter::Utils::column_is_wildcard(const Value& column) {
  return column.is_scalar() && !column.is_undef() && Tavrin::to_text(column) == WILDCARD_COLUMN ? 1 : 0;
}

List Args::Filter::Utils::filter_by_column_type_term(List& records, const Value& column, const Value& type,
                                                     const Value& term) {
  if (is_empty(term) && type.is_scalar() && !type.is_undef()) {
    const std::string name = Tavrin::to_text(type);
    if (std::find(EMPTY_TERM_IS_NO_OP.begin(), EMPTY_TERM_IS_NO_OP.end(), name) != EMPTY_TERM_IS_NO_OP.end())
      return {};
  }
  FilterFn fn = find_filter(type);
  if (!fn) throw_exception<Exceptions::InvalidFilterType>(Map{{"type", type}});
  const Term t = make_term(type, term);
  const bool wildcard = column_is_wildcard(column);
  const std::string name = Tavrin::to_text(column);
  // Every record is tested before any is moved: a pattern that stops at its match limit
  // raises with the list still whole.
  std::vector<bool> passes;
  passes.reserve(records.size());
  for (const auto& record : records) passes.push_back(record_passes(record, name, wildcard, fn, t));
  List kept, removed;
  kept.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) (passes[i] ? kept : removed).push_back(std::move(records[i]));
  records = std::move(kept);
  return removed;
}

Args::Filter::Filter(Value column, Value type, Value term)
    : column_(std::move(column)), type_(std::move(type)), term_(std::move(term)) {
  if (!column_.is_scalar() || is_empty(column_))
    throw_exception<Exceptions::InvalidParameter>("A filter needs a column.", {}, {{"column", column_}});
  if (!Utils::is_valid_filter_type(type_))
    throw_exception<Exceptions::InvalidFilterType>(Map{{"type", type_}});
  if (!term_.is_scalar())
    throw_exception<Exceptions::InvalidParameter>("The filter term for “[_1]” must be a text.", {column_});
  if (Tavrin::to_text(type_) == "matches" && !is_empty(term_)) Regex check(Tavrin::to_text(term_));
}

List Args::Filter::apply(List& records) const {
  return Utils::filter_by_column_type_term(records, column_, type_, term_);
}

Value Args::Filter::to_json_value() const {
  return Value::map({{"column", column_}, {"type", type_}, {"term", term_}});
}

}  // namespace Tavrin
