// Tavrin::Args::Sort: one sort of list data (column, reverse, method) as the arguments give it.
//
// The methods are those of the record engine (Tavrin/Records.hpp), which does the sorting:
// stable, records that lack the column sorting as an empty value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Args.hpp"
#include "Tavrin/Records.hpp"

namespace Tavrin {

class Args::Sort : public Object {
 public:
  // Built from a map with column, reverse and method; raises InvalidParameter for a missing
  // column or an unknown method.
  explicit Sort(const Map& spec);

  const Value& column() const { return column_; }
  int reverse() const { return reverse_; }
  const std::string& method() const { return method_; }
  // The sort as a key of the record engine.
  Records::SortKey sort_key() const;
  // Sorts the records in place (stable; reverse keeps equal records in their order).
  void apply(List& records) const;

  std::string class_name() const override { return "Tavrin::Args::Sort"; }
  Value to_json_value() const override;

  struct Utils {
    static constexpr std::string_view COLUMN_KEY = "column";
    static constexpr std::string_view REVERSE_KEY = "reverse";
    static constexpr std::string_view METHOD_KEY = "method";
    // The sort map (argument names without the sort prefix) to (column, reverse, method)
    // specifications, unnumbered first, then numbered ones in numeric order.
    static std::vector<List> parse_sorts(const Map& sort_map);
    static bool is_valid_sort_method(const Value& method);
    static const std::vector<std::string>& methods();
  };

 private:
  Value column_;
  int reverse_ = 0;
  std::string method_;
};

}  // namespace Tavrin
