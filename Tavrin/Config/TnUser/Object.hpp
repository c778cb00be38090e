// Tavrin::Config::TnUser::Object: the account record (the user file's keys with defaults), a
// shared map with a few derived views. The object and its map are one storage: changes made
// through map() are seen by every holder of the object.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Config::TnUser {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

class Object : public Tavrin::Object {
 public:
  // Makes the map an account record in place (the record shares the map).
  static ObjectPtr adopt(MapPtr map);
  static ObjectPtr adopt(Map map) { return adopt(std::make_shared<Map>(std::move(map))); }

  Map& map() const { return *map_; }
  const MapPtr& map_ptr() const { return map_; }
  bool empty() const { return map_->empty(); }
  // The value under key, undefined when absent.
  Value get(std::string_view key) const;

  // A new list: DOMAIN, then the entries of DOMAINS.
  List domains_ar() const;
  // A new list of the non-empty values among CONTACTEMAIL and CONTACTEMAIL2.
  List contact_emails_ar() const;
  // CHILD_WORKLOADS split at commas (empty entries kept; none when empty or missing).
  std::vector<std::string> child_workloads() const;
  // 0 when CHILD_WORKLOADS is empty or missing, else one more than its number of commas.
  std::size_t child_workloads_count() const;

  std::string class_name() const override { return "Tavrin::Config::TnUser::Object"; }
  Value to_json_value() const override { return Value(map_); }

 private:
  explicit Object(MapPtr map) : map_(std::move(map)) {}
  MapPtr map_;
};

}  // namespace Tavrin::Config::TnUser
