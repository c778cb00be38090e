// Tavrin::Args::Filter: one filter of list data (column, type, term) as the arguments give it.
//
// The types and the column "*" are those of the record engine (Tavrin/Records.hpp), which does
// the filtering.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Args.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Records.hpp"

namespace Tavrin {

class Args::Filter : public Object {
 public:
  // Raises InvalidFilterType for a type the engine does not know, InvalidParameter for a
  // missing column, and Regex::InvalidPattern for a matches term that does not compile.
  Filter(Value column, Value type, Value term);

  const Value& column() const { return column_; }
  const Value& type() const { return type_; }
  const Value& term() const { return term_; }
  // Removes the records that fail the filter, in place; returns the removed ones in order.
  List apply(List& records) const;

  std::string class_name() const override { return "Tavrin::Args::Filter"; }
  Value to_json_value() const override;

  struct Utils {
    static constexpr std::string_view WILDCARD_COLUMN = Records::WILDCARD_COLUMN;
    static constexpr std::string_view UNLIMITED = Records::UNLIMITED;
    static constexpr std::string_view COLUMN_KEY = "column";
    static constexpr std::string_view TYPE_KEY = "type";
    static constexpr std::string_view TERM_KEY = "term";
    static constexpr char SEPARATOR = '_';
    // Types with which an empty term filters nothing.
    static const std::vector<std::string> EMPTY_TERM_IS_NO_OP;

    // The filter map (argument names without the filter prefix) to (column, type, term)
    // specifications: the unnumbered one first, then numbered ones in numeric order.
    static std::vector<List> parse_filters(const Map& filter_map);
    static int is_valid_filter_type(const Value& type);
    // Removes from records, in place, every record that fails; returns the removed records in
    // the order they had. An invalid type raises InvalidFilterType.
    static List filter_by_column_type_term(List& records, const Value& column, const Value& type,
                                           const Value& term);
    static int column_is_wildcard(const Value& column);
  };

 private:
  Value column_, type_, term_;
};

}  // namespace Tavrin
