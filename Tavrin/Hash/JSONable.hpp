// Tavrin::Hash::JSONable: a base for objects that serialize as their fields.
#pragma once

#include <string>

#include "Tavrin/Value.hpp"

namespace Tavrin::Hash {

class JSONable : public Object {
 public:
  JSONable() = default;
  explicit JSONable(Map fields) : fields_(std::move(fields)) {}
  std::string class_name() const override { return "Tavrin::Hash::JSONable"; }
  // A new plain map with the object's fields.
  Value TO_JSON() const { return Value(Map(fields_)); }
  Value to_json_value() const override { return TO_JSON(); }

  Map& fields() { return fields_; }
  const Map& fields() const { return fields_; }

 private:
  Map fields_;
};

}  // namespace Tavrin::Hash
