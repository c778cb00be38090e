#include "Tavrin/Api2/Sort.hpp"

#include "Tavrin/Args.hpp"

namespace Tavrin::Api2::Sort {

namespace {

std::string field(const Map& m, std::string_view key) {
  const Value* v = m.find(key);
  return v ? to_text(*v) : std::string();
}

bool in_done(const Map& sort, const Value& done) {
  if (!done.is_list()) return false;
  for (const auto& d : done.as_list()) {
    if (!d.is_map()) continue;
    const Map& m = d.as_map();
    if (field(m, "column") == field(sort, "column") &&
        truthy(Value(field(m, "reverse"))) == truthy(Value(field(sort, "reverse"))) &&
        field(m, "method") == field(sort, "method"))
      return true;
  }
  return false;
}

}  // namespace

std::vector<Map> get_sort_func_list(const Map& args) {
  Map group;
  for (const auto& [name, value] : args)
    if (std::string_view(name).starts_with(PREFIX))
      group.set(std::string_view(name).substr(PREFIX.size()), value);
  std::vector<Map> out;
  for (const auto& spec : Args::Sort::Utils::parse_sorts(group)) {
    if (!spec[0].is_scalar() || to_text(spec[0]).empty()) continue;
    out.push_back(Map{{"column", spec[0]},
                      {"reverse", Value(truthy(spec[1]) ? 1 : 0)},
                      {"method", Value(spec[2].is_undef() ? std::string() : to_text(spec[2]))}});
  }
  return out;
}

List apply(const Map& args, List data, const Map& descriptor, const Value& done) {
  std::vector<Map> sorts = get_sort_func_list(args);
  const Value* defaults = descriptor.find("sort_method");
  for (auto& s : sorts) {
    if (Args::Sort::Utils::is_valid_sort_method(*s.find("method"))) continue;
    const Value* by_column = defaults ? defaults->find(field(s, "column")) : nullptr;
    s.set("method", by_column && Args::Sort::Utils::is_valid_sort_method(*by_column)
                        ? *by_column
                        : Value(Args::settings.DEFAULT_SORT_METHOD));
  }
  bool all_done = true;
  for (const auto& s : sorts) all_done = all_done && in_done(s, done);
  if (all_done) return data;
  std::vector<Records::SortKey> keys;
  keys.reserve(sorts.size());
  for (const auto& s : sorts) keys.push_back(Args::Sort(s).sort_key());
  Records::sort(data, keys);
  return data;
}

}  // namespace Tavrin::Api2::Sort
