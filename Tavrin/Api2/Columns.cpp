#include "Tavrin/Api2/Columns.hpp"

#include "Tavrin/Args.hpp"
#include "Tavrin/Result.hpp"

namespace Tavrin::Api2::Columns {

List apply(const Map& args, List data, Map& status) {
  List names;
  for (const auto& [name, value] : args)
    if (std::string_view(name).starts_with(PREFIX) && value.is_scalar() && !to_text(value).empty())
      names.push_back(Value(to_text(value)));
  if (names.empty()) return data;
  const Args::Columns columns(Map{{"columns", Value(std::move(names))}});
  std::optional<std::string> message;
  List invalid;
  columns.apply(columns._columns(), data, message, invalid);
  if (!invalid.empty()) status.set(Result::INVALID_COLUMNS, Value(std::move(invalid)));
  return data;
}

}  // namespace Tavrin::Api2::Columns
