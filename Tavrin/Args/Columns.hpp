// Tavrin::Args::Columns: the selection of the columns (record fields) that a caller wants.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Tavrin/Args.hpp"

namespace Tavrin {

class Args::Columns : public Object {
 public:
  // Built from the map {columns: list of column names}; raises InvalidParameter unless every
  // name is a non-empty text.
  explicit Columns(const Map& spec);

  const std::vector<std::string>& _columns() const { return columns_; }
  bool has(std::string_view name) const;
  // Reduces every map record to the selected columns (in the order selected). Selected columns
  // that no record has go to `invalid`, and then `message` names them.
  void apply(const std::vector<std::string>& columns, List& records, std::optional<std::string>& message,
             List& invalid) const;

  std::string class_name() const override { return "Tavrin::Args::Columns"; }
  Value to_json_value() const override;

 private:
  std::vector<std::string> columns_;
};

}  // namespace Tavrin
