// Tavrin::Args::Paginate: one page of list data (0-based start, page size).
#pragma once

#include "Tavrin/Args.hpp"

namespace Tavrin {

class Args::Paginate : public Object {
 public:
  // Built from a map with start (0-based, whole number >= 0) and size (whole number >= 1);
  // anything else raises InvalidParameter.
  explicit Paginate(const Map& spec);

  long long start() const { return start_; }
  long long size() const { return size_; }
  // Cuts the records down to the page in place; returns the number of records before the cut.
  long long apply(List& records) const;

  std::string class_name() const override { return "Tavrin::Args::Paginate"; }
  Value to_json_value() const override;

 private:
  long long start_ = 0;
  long long size_ = 1;
};

}  // namespace Tavrin
