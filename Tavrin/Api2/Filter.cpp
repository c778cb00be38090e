#include "Tavrin/Api2/Filter.hpp"

#include "Tavrin/API/Caught.hpp"
#include "Tavrin/Args.hpp"

namespace Tavrin::Api2::Filter {

namespace {

bool same_filter(const List& a, const Value& b) {
  if (!b.is_list() || b.as_list().size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (to_text(a[i]) != to_text(b.as_list()[i])) return false;
  return true;
}

bool already_done(const List& spec, const Value& done) {
  if (!done.is_list()) return false;
  for (const auto& d : done.as_list())
    if (same_filter(spec, d)) return true;
  return false;
}

}  // namespace

std::vector<List> get_filters(const Map& args) {
  Map group;
  for (const auto& [name, value] : args)
    if (std::string_view(name).starts_with(PREFIX))
      group.set(std::string_view(name).substr(PREFIX.size()), value);
  std::vector<List> filters = Args::Filter::Utils::parse_filters(group);
  for (auto& f : filters)
    if (f[1].is_undef() || to_text(f[1]).empty()) f[1] = Value(Args::settings.DEFAULT_FILTER_TYPE);
  return filters;
}

List apply(const Map& args, List data, const Map& /*descriptor*/, const Value& done, Map& status) {
  for (const auto& spec : get_filters(args)) {
    if (already_done(spec, done)) continue;
    try {
      Args::Filter(spec[0], spec[1], spec[2]).apply(data);
    } catch (...) {
      Value error = API::caught_error_value(std::current_exception());
      Value entry = Value::map({{"column", spec[0]},
                                {"type", spec[1]},
                                {"term", spec[2]},
                                {"error", Value(API::caught_error_text(error))}});
      Value& invalid = status["invalid_filters"];
      invalid.push(std::move(entry));
    }
  }
  return data;
}

}  // namespace Tavrin::Api2::Filter
