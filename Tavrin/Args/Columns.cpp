#include "Tavrin/Args/Columns.hpp"

#include <algorithm>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Exception/Localize.hpp"

namespace Tavrin {

Args::Columns::Columns(const Map& spec) {
  const Value* list = spec.find("columns");
  if (!list || !list->is_list())
    throw_exception<Exceptions::InvalidParameter>("The column selection needs a list of columns.");
  for (const auto& name : list->as_list()) {
    if (!name.is_scalar() || Tavrin::to_text(name).empty())
      throw_exception<Exceptions::InvalidParameter>("Every selected column must have a name.");
    columns_.push_back(Tavrin::to_text(name));
  }
}

bool Args::Columns::has(std::string_view name) const {
  return std::find(columns_.begin(), columns_.end(), name) != columns_.end();
}

void Args::Columns::apply(const std::vector<std::string>& columns, List& records,
                          std::optional<std::string>& message, List& invalid) const {
  std::vector<bool> seen(columns.size(), false);
  for (auto& record : records) {
    if (!record.is_map()) continue;
    Map reduced;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (const Value* v = record.find(columns[i])) {
        reduced.set(columns[i], *v);
        seen[i] = true;
      }
    }
    record = Value(std::move(reduced));
  }
  if (records.empty()) return;
  std::string names;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (seen[i]) continue;
    invalid.push_back(Value(columns[i]));
    if (!names.empty()) names += ", ";
    names += columns[i];
  }
  if (!names.empty()) message = API::localize("These columns do not exist: [_1]", {Value(names)});
}

Value Args::Columns::to_json_value() const {
  List names(columns_.begin(), columns_.end());
  return Value::map({{"columns", Value(std::move(names))}});
}

}  // namespace Tavrin
