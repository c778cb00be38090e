#include "Tavrin/Config/userdata/Utils.hpp"

#include <set>

namespace Tavrin::Config::userdata::Utils {

namespace {

Value string_list(const Value* v) {
  Value out = Value::list();
  if (v && v->is_list())
    for (const auto& item : v->as_list())
      if (item.is_scalar() && !item.is_undef()) out.push(Value(to_text(item)));
  return out;
}

}  // namespace

Map sanitize_main_userdata(const Map& main) {
  Map out = main;
  const Value* md = main.find("main_domain");
  out.set("main_domain", Value(md && md->is_scalar() && !md->is_undef() ? to_text(*md) : std::string()));
  out.set("parked_domains", string_list(main.find("parked_domains")));
  out.set("sub_domains", string_list(main.find("sub_domains")));
  Value addons = Value::map();
  if (const Value* a = main.find("addon_domains"); a && a->is_map())
    for (const auto& [k, v] : a->as_map())
      if (v.is_scalar() && !v.is_undef()) addons.as_map().set(k, Value(to_text(v)));
  out.set("addon_domains", addons);
  return out;
}

std::vector<std::string> get_all_domains(const Map& main) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& d) {
    if (!d.empty() && seen.insert(d).second) out.push_back(d);
  };
  if (const Value* md = main.find("main_domain"); md && md->is_bytes()) add(md->as_bytes());
  if (const Value* p = main.find("parked_domains"); p && p->is_list())
    for (const auto& d : p->as_list()) add(to_text(d));
  if (const Value* a = main.find("addon_domains"); a && a->is_map())
    for (const auto& [k, v] : a->as_map()) add(k);
  if (const Value* s = main.find("sub_domains"); s && s->is_list())
    for (const auto& d : s->as_list()) add(to_text(d));
  return out;
}

}  // namespace Tavrin::Config::userdata::Utils
