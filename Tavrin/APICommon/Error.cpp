#include "Tavrin/APICommon/Error.hpp"

#include "Tavrin/Exception.hpp"

namespace Tavrin::APICommon::Error {

Value convert_to_payload(std::string_view type, const Map& extra) {
  return Value::map({{std::string(TYPE_KEY), Value(type)},
                     {std::string(DETAILS_KEY), extra.empty() ? Value() : Value(extra)}});
}

std::optional<std::string> get_type(const Value& error) {
  if (!error.is_object()) return std::nullopt;
  // Exceptions are the objects with a get accessor.
  if (auto e = std::dynamic_pointer_cast<Exception>(error.object())) {
    Value type = e->get(TYPE_KEY);
    if (truthy(type)) return to_text(type);
  }
  return error.object()->class_name();
}

}  // namespace Tavrin::APICommon::Error
