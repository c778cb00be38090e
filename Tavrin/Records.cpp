/*
 * Filters, sorts and pages a List of records in place. The Filter constructor turns a type name
 * into a plain function pointer and prepares the term once; apply then asks passes about each
 * record, which hands single fields to field_passes. sort reads each key value ahead of time and
 * orders indexes rather than records. paginate counts its start from 0 and returns the count
 * before the cut, the total that page_state takes, while page_state takes a first record counted
 * from 1.
 */
#include "Tavrin/Records.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "Tavrin/Regex.hpp"
#include "Tavrin/StringFunc/Case.hpp"

TAVRIN_EXCEPTION_TYPE_DEFINE(::Tavrin::Exceptions::InvalidFilterType)

namespace Tavrin::Records {

namespace {

// The single static instance registers the message builder while the program loads, before
// ordinary use of the exception.
struct Registrations {
  Registrations() {
    Exception::register_type<Exceptions::InvalidFilterType>([](const Exception& e) {
      return std::pair<std::string, List>("“[_1]” is not a valid filter type.", {e.get("type")});
    });
  }
} registrations;

using Term = Filter::Term;
using Test = Filter::Test;

std::string lower_text(const Value& v) {
  return StringFunc::Case::ToLower(Tavrin::to_text(v));
}

// The undefined check comes first, so only defined scalars are turned into text; the comparison is
// on lowered text, so "Unlimited" counts too.
bool is_unlimited(const Value& v) {
  return !v.is_undef() && v.is_scalar() && lower_text(v) == UNLIMITED;
}

bool is_empty(const Value& v) {
  return v.is_undef() || Tavrin::to_text(v).empty();
}

bool is_name(const Value& v) {
  return v.is_scalar() && !v.is_undef();
}

// Built on the first call and shared afterwards. The lambdas capture nothing, which is what lets
// them convert to the plain function pointer Test; whatever a test needs from the filter has to
// come in through Term.
const std::map<std::string, Test, std::less<>>& tests() {
  static const std::map<std::string, Test, std::less<>> table = {
      {"contains",
       [](const Value& v, const Term& t) { return lower_text(v).find(t.lower) != std::string::npos; }},
      {"begins",
       [](const Value& v, const Term& t) { return std::string_view(lower_text(v)).starts_with(t.lower); }},
      {"ends",
       [](const Value& v, const Term& t) { return std::string_view(lower_text(v)).ends_with(t.lower); }},
      {"matches",
       [](const Value& v, const Term& t) { return t.pattern && t.pattern->test(Tavrin::to_text(v)); }},
      {"eq", [](const Value& v, const Term& t) { return Tavrin::to_text(v) == t.text; }},
      {"ne", [](const Value& v, const Term& t) { return Tavrin::to_text(v) != t.text; }},
      {"lt", [](const Value& v, const Term& t) { return is_unlimited(v) || to_number(v) < t.number; }},
      {"gt", [](const Value& v, const Term& t) { return !is_unlimited(v) && to_number(v) > t.number; }},
      {"lt_handle_unlimited",
       [](const Value& v, const Term& t) {
         // Zero stands for no limit here, as "unlimited" does. With a term of 5, a field of 3
         // passes this test, while 0 and "unlimited" fail it and pass the gt counterpart below.
         const double n = to_number(v);
         return !is_unlimited(v) && n != 0 && n < t.number;
       }},
      {"gt_handle_unlimited",
       [](const Value& v, const Term& t) {
         const double n = to_number(v);
         return is_unlimited(v) || n == 0 || n > t.number;
       }},
  };
  return table;
}

Test find_test(const Value& type) {
  if (!is_name(type)) return nullptr;
  auto it = tests().find(Tavrin::to_text(type));
  return it == tests().end() ? nullptr : it->second;
}

// A field passes when it passes itself, or, being a list, when any element passes.
bool field_passes(const Value& v, Test test, const Term& t) {
  // An empty list has no element to pass, so it fails under every type, ne included.
  if (!v.is_list()) return test(v, t);
  const List& items = v.as_list();
  return std::any_of(items.begin(), items.end(), [&](const Value& item) { return test(item, t); });
}

}  // namespace

bool is_filter_type(const Value& type) {
  return !is_empty(type) && find_test(type) != nullptr;
}

bool is_wildcard_column(const Value& column) {
  return is_name(column) && Tavrin::to_text(column) == WILDCARD_COLUMN;
}

const std::vector<std::string>& empty_term_is_no_op() {
  static const std::vector<std::string> types = {"contains", "begins", "ends", "matches"};
  return types;
}

Filter::Filter(const Value& column, const Value& type, const Value& term)
    : wildcard_(is_wildcard_column(column)), column_(Tavrin::to_text(column)) {
  // The no-op check precedes the type lookup. An empty term with contains filters nothing, but
  // with eq it goes on and is compared as empty text.
  if (is_empty(term) && is_name(type)) {
    const auto& no_op_types = empty_term_is_no_op();
    no_op_ = std::find(no_op_types.begin(), no_op_types.end(), Tavrin::to_text(type)) != no_op_types.end();
  }
  // test_ stays null from here on for a no-op filter, so passes has to return before it reaches
  // the test.
  if (no_op_) return;
  test_ = find_test(type);
  if (!test_) throw_exception<Exceptions::InvalidFilterType>(Map{{"type", type}});
  term_.text = Tavrin::to_text(term);
  term_.lower = StringFunc::Case::ToLower(term_.text);
  term_.number = to_number(term);
  // Only matches compiles a pattern, and this can raise. Copies of the filter share the one
  // compiled Regex.
  if (Tavrin::to_text(type) == "matches") term_.pattern = std::make_shared<const Regex>(term_.text);
}

bool Filter::passes(const Value& record) const {
  if (no_op_) return true;
  if (!wildcard_) {
    // A record without the column is tested as a default Value rather than skipped, so the test
    // itself decides whether it passes.
    const Value* field = record.find(column_);
    return field_passes(field ? *field : Value(), test_, term_);
  }
  // The wildcard needs named fields to go through: a record that is not a map fails, and so does a
  // map with no fields.
  if (!record.is_map()) return false;
  for (const auto& [name, value] : record.as_map())
    if (field_passes(value, test_, term_)) return true;
  return false;
}

List Filter::apply(List& records) const {
  if (no_op_) return {};
  std::vector<bool> keep;
  keep.reserve(records.size());
  // passes can raise at a match limit, so all verdicts are collected before the loop below moves
  // the first record out of the list.
  for (const auto& record : records) keep.push_back(passes(record));
  List kept, removed;
  kept.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    (keep[i] ? kept : removed).push_back(std::move(records[i]));
  records = std::move(kept);
  return removed;
}

const std::vector<std::string>& sort_method_names() {
  static const std::vector<std::string> names = {"lexicographic", "lexicographic_caseless", "numeric"};
  return names;
}

std::optional<SortMethod> sort_method(const Value& name) {
  if (!is_name(name)) return std::nullopt;
  const auto& names = sort_method_names();
  auto it = std::find(names.begin(), names.end(), Tavrin::to_text(name));
  if (it == names.end()) return std::nullopt;
  // The position in the name list becomes the enum value: "numeric" is at index 2, which is
  // SortMethod::Numeric. Reordering either list without the other would pick wrong methods.
  return static_cast<SortMethod>(it - names.begin());
}

namespace {

// One record's value under one key, read once before sorting.
struct SortField {
  std::string text;
  double number = 0;
};

// Fills only the member that compare reads for this method: number for Numeric, text for the two
// lexicographic ones.
SortField sort_field(const Value& record, const SortKey& key) {
  const Value* v = record.find(key.column);
  const Value field = v ? *v : Value();
  switch (key.method) {
    case SortMethod::Numeric:
      return {{}, to_number(field)};
    case SortMethod::LexicographicCaseless:
      return {lower_text(field), 0};
    case SortMethod::Lexicographic:
      break;
  }
  return {Tavrin::to_text(field), 0};
}

// Not-a-number ("nan" in any spelling) compares equal to nothing, which would break the ordering
// std::stable_sort needs; it sorts after every number instead, equal only to itself.
int compare_numbers(double a, double b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  // With a NaN against infinity this gives 1, so the NaN goes last; two NaNs give 0 and leave the
  // decision to the next key.
  if (a_nan || b_nan) return a_nan == b_nan ? 0 : (a_nan ? 1 : -1);
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compare(SortMethod method, const SortField& a, const SortField& b) {
  if (method == SortMethod::Numeric) return compare_numbers(a.number, b.number);
  const int c = a.text.compare(b.text);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

void sort(List& records, const std::vector<SortKey>& keys) {
  if (keys.empty() || records.size() < 2) return;
  const std::size_t width = keys.size();
  std::vector<SortField> fields;
  // One flat table, a row of width fields per record: with 2 keys, the second key of record 3 is
  // at 3 * 2 + 1 = 7.
  fields.reserve(records.size() * width);
  for (const auto& record : records)
    for (const auto& key : keys) fields.push_back(sort_field(record, key));
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < width; ++k) {
      const int c = compare(keys[k].method, fields[a * width + k], fields[b * width + k]);
      // Reverse flips the result of this key alone. Records that tie on every key reach the false
      // below in either direction, so the stable sort keeps their order.
      if (c != 0) return keys[k].reverse ? c > 0 : c < 0;
    }
    return false;
  });
  List sorted;
  sorted.reserve(records.size());
  // order holds each index once, so each record is moved exactly once.
  for (std::size_t i : order) sorted.push_back(std::move(records[i]));
  records = std::move(sorted);
}

long long paginate(List& records, long long start, long long size) {
  const auto total = static_cast<long long>(records.size());
  const long long first = std::clamp(start, 0LL, total);
  // The size is clamped to what is left after first, so start + size is never computed and cannot
  // overflow. With 10 records, start 8 and size 5, the page runs from 8 to 10.
  const long long last = first + std::clamp(size, 0LL, total - first);
  // The tail goes first, because erasing the head would shift the positions that last refers to.
  records.erase(records.begin() + last, records.end());
  records.erase(records.begin(), records.begin() + first);
  return total;
}

namespace {

// n / d rounded up, for d >= 1 (division truncates, which rounds a negative n up already).
long long ceil_div(long long n, long long d) {
  return n / d + (n % d > 0 ? 1 : 0);
}

}  // namespace

Map page_state(long long total, long long first, long long size) {
  // Keeps the divisor at 1 or more for ceil_div. With total 21, first 11 and size 10, total_pages
  // is 3 and current_page is 2.
  size = std::max(size, 1LL);
  return Map{{"total_results", Value(total)},
             {"total_pages", Value(ceil_div(total, size))},
             {"start_result", Value(first)},
             {"results_per_page", Value(size)},
             {"current_page", Value(ceil_div(first, size))}};
}

std::optional<long long> whole_number(std::string_view text, std::size_t max_digits) {
  // Any 18-digit number fits in a long long, so the loop below cannot overflow. Signs and spaces
  // are refused, leading zeros are accepted: "007" gives 7.
  if (text.empty() || text.size() > std::min<std::size_t>(max_digits, 18) ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  long long n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

}  // namespace Tavrin::Records
