// Tavrin::Records: filtering, sorting and paging of list data (a list of records, usually maps),
// the one engine under the argument objects of both API generations and the result object.
//
// Filter types: contains, begins, ends (literal, ignoring ASCII case), matches (a PCRE2 pattern,
// case-sensitive, run with match limits), eq, ne (text), lt, gt (numeric; "unlimited" is the
// smallest value) and lt_handle_unlimited, gt_handle_unlimited (numeric; "unlimited" and 0 are
// larger than every number). A field holding a list passes when any element passes; the column
// "*" stands for any field of the record.
//
// Sort methods: lexicographic (bytes), lexicographic_caseless (ASCII case ignored) and numeric
// (the leading number of a text; none counts as 0; "nan" sorts after every number, "inf"
// included). Records that lack the column sort as an empty value. Sorting is stable, also in
// reverse.
//
// Pages: a 0-based start and a size; the page state counts records and pages from 1.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Exceptions {
// A filter type the engine does not know: field type.
TAVRIN_EXCEPTION_TYPE_DECLARE(InvalidFilterType, InvalidParameter, "InvalidFilterType")
}  // namespace Tavrin::Exceptions

namespace Tavrin {
class Regex;
}  // namespace Tavrin

namespace Tavrin::Records {

inline constexpr std::string_view WILDCARD_COLUMN = "*";
inline constexpr std::string_view UNLIMITED = "unlimited";

// --- filters ------------------------------------------------------------------------------------

// Whether the engine knows the type (a defined, non-empty scalar naming one).
bool is_filter_type(const Value& type);
bool is_wildcard_column(const Value& column);
// The types with which an empty (or undefined) term filters nothing.
const std::vector<std::string>& empty_term_is_no_op();

// One filter, prepared once for any number of records.
class Filter {
 public:
  // Raises InvalidFilterType for an unknown type and Regex::InvalidPattern for a matches term
  // that does not compile (unless the term is empty, which filters nothing).
  Filter(const Value& column, const Value& type, const Value& term);

  // True when the filter keeps every record (an empty term with a type of empty_term_is_no_op).
  bool no_op() const { return no_op_; }
  // Whether the record passes; a pattern that stops at its match limit raises.
  bool passes(const Value& record) const;
  // Removes the records that fail, in place, and returns them in their order. Every record is
  // tested before any moves, so that a raise leaves the list whole.
  List apply(List& records) const;

  // The term, as each type reads it.
  struct Term {
    std::string text, lower;
    double number = 0;
    std::shared_ptr<const Regex> pattern;
  };
  using Test = bool (*)(const Value& field, const Term& term);

 private:
  Test test_ = nullptr;
  bool no_op_ = false;
  bool wildcard_ = false;
  std::string column_;
  Term term_;
};

// --- sorts --------------------------------------------------------------------------------------

enum class SortMethod { Lexicographic, LexicographicCaseless, Numeric };

// The method names, in the order of SortMethod.
const std::vector<std::string>& sort_method_names();
// The method a name stands for; nothing for an unknown, undefined or non-scalar name.
std::optional<SortMethod> sort_method(const Value& name);

struct SortKey {
  std::string column;
  SortMethod method = SortMethod::Lexicographic;
  bool reverse = false;
};

// Sorts the records in place by the keys, the first one primary and each later one ordering
// the ties of those before it; records equal on every key keep their order.
void sort(List& records, const std::vector<SortKey>& keys);

// --- pages --------------------------------------------------------------------------------------

// Cuts the records down to the page of `size` records from the 0-based `start`, in place;
// returns the number of records before the cut. A start past the end leaves no records.
long long paginate(List& records, long long start, long long size);

// The state of a page of `total` records: total_results, total_pages, start_result (the 1-based
// `first`), results_per_page (`size`, at least 1) and current_page, in this order.
Map page_state(long long total, long long first, long long size);

// The value of a text of 1 to max_digits (at most 18) decimal digits and nothing else;
// otherwise nothing.
std::optional<long long> whole_number(std::string_view text, std::size_t max_digits);

}  // namespace Tavrin::Records
