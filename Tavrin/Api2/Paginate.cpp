#include "Tavrin/Api2/Paginate.hpp"

#include <algorithm>

#include "Tavrin/Args.hpp"
#include "Tavrin/Shared.hpp"

namespace Tavrin::Api2::Paginate {

namespace {

// A positive whole number written with digits only, else nothing.
std::optional<long long> positive(const Map& args, std::string_view key) {
  const Value* v = args.find(key);
  if (!v || !v->is_scalar() || v->is_undef()) return std::nullopt;
  const std::string s = to_text(*v);
  if (s.empty() || s.size() > 15 ||
      !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const long long n = std::stoll(s);
  return n >= 1 ? std::optional<long long>(n) : std::nullopt;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& tnvar_to_state() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"paginate_total", "total_results"},
      {"paginate_pages", "total_pages"},
      {"paginate_start", "start_result"},
      {"paginate_size", "results_per_page"},
      {"paginate_current", "current_page"}};
  return table;
}

std::pair<Map, bool> setup_pagination_vars(const Map& args, List& data) {
  const long long size = positive(args, "api2_paginate_size").value_or(Args::settings.DEFAULT_PAGE_SIZE);
  const long long first = positive(args, "api2_paginate_start").value_or(1);
  const auto total = static_cast<long long>(data.size());
  const long long skip = std::min(first - 1, total);
  data.erase(data.begin(), data.begin() + skip);
  Map s{{"total_results", Value(total)},
        {"total_pages", Value((total + size - 1) / size)},
        {"start_result", Value(first)},
        {"results_per_page", Value(size)},
        {"current_page", Value((first + size - 1) / size)}};
  for (const auto& [var, field] : tnvar_to_state()) TNVAR.set(var, *s.find(field));
  return {s, static_cast<long long>(data.size()) > size};
}

Map get_state() {
  Map s;
  for (const auto& [var, field] : tnvar_to_state())
    if (const Value* v = TNVAR.find(var)) s.set(field, *v);
  return s;
}

}  // namespace Tavrin::Api2::Paginate
