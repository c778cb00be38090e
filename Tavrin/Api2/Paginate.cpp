#include "Tavrin/Api2/Paginate.hpp"

#include <algorithm>

#include "Tavrin/Args.hpp"
#include "Tavrin/Records.hpp"
#include "Tavrin/Shared.hpp"

namespace Tavrin::Api2::Paginate {

namespace {

// A positive whole number written with digits only, else nothing.
std::optional<long long> positive(const Map& args, std::string_view key) {
  const Value* v = args.find(key);
  if (!v || !v->is_scalar() || v->is_undef()) return std::nullopt;
  const auto n = Records::whole_number(to_text(*v), 15);
  return n && *n >= 1 ? n : std::nullopt;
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
  const bool cut = total - std::min(first - 1, total) > size;
  Records::paginate(data, first - 1, size);
  Map s = Records::page_state(total, first, size);
  for (const auto& [var, field] : tnvar_to_state()) TNVAR.set(var, *s.find(field));
  return {s, cut};
}

Map get_state() {
  Map s;
  for (const auto& [var, field] : tnvar_to_state())
    if (const Value* v = TNVAR.find(var)) s.set(field, *v);
  return s;
}

}  // namespace Tavrin::Api2::Paginate
