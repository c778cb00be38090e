/*
 * Wraps a shared map as an account record and derives lists and counts from its keys. Nothing
 * derived is stored, so a change to the map shows in the next call.
 */
#include "Tavrin/Config/TnUser/Object.hpp"

#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Config::TnUser {

ObjectPtr Object::adopt(MapPtr map) {
  // A null pointer gets a fresh empty map, because the other methods dereference map_ without a
  // check.
  if (!map) map = std::make_shared<Map>();
  return ObjectPtr(new Object(std::move(map)));
}

Value Object::get(std::string_view key) const {
  const Value* v = map_->find(key);
  return v ? *v : Value();
}

List Object::domains_ar() const {
  List out{get("DOMAIN")};
  Value domains = get("DOMAINS");
  if (domains.is_list())
    for (const auto& d : domains.as_list()) out.push_back(d);
  return out;
}

List Object::contact_emails_ar() const {
  List out;
  for (const char* key : {"CONTACTEMAIL", "CONTACTEMAIL2"}) {
    Value v = get(key);
    if (!v.is_undef() && !Tavrin::to_text(v).empty()) out.push_back(v);
  }
  return out;
}

std::vector<std::string> Object::child_workloads() const {
  std::string text = Tavrin::to_text(get("CHILD_WORKLOADS"));
  if (text.empty()) return {};
  return StringFunc::copies(StringFunc::split(text, ','));
}

std::size_t Object::child_workloads_count() const {
  std::string text = Tavrin::to_text(get("CHILD_WORKLOADS"));
  if (text.empty()) return 0;
  // Counts without building the strings child_workloads() returns: "a,,b" has two commas and gives
  // 3, the empty entry included.
  std::size_t n = 1;
  for (char c : text)
    if (c == ',') ++n;
  return n;
}

}  // namespace Tavrin::Config::TnUser
