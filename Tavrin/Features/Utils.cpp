#include "Tavrin/Features/Utils.hpp"

#include "Tavrin/Config/LoadTnUserFile.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Features/Tavrin.hpp"

namespace Tavrin::Features::Utils {

std::string _make_feature_key(std::string_view feature) {
  std::string key(KEY_PREFIX);
  for (char c : feature) key += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  return key;
}

int tnuser_data_has_feature(const Map& record, std::string_view feature) {
  if (record.empty()) throw_raw<Exceptions::Generic>("An account record is needed to test a feature.");
  if (feature.empty()) throw_raw<Exceptions::Generic>("A feature name is needed to test a feature.");
  const Value* v = record.find(_make_feature_key(feature));
  return v && !v->is_undef() && to_text(*v) == OFF ? 0 : 1;
}

int calendar_delegation_available_for(std::string_view user) {
  auto record = ::Tavrin::Config::LoadTnUserFile::load_if_exists(user);
  if (!record) return 0;
  Map merged;
  const Value* list = record->map().find("FEATURELIST");
  ::Tavrin::Features::Tavrin::augment_hashref_with_features(
      list && truthy(*list) ? std::optional<std::string>(to_text(*list)) : std::nullopt, merged);
  const Value* item = merged.find(_make_feature_key(CALENDAR_DELEGATION));
  return item && to_text(*item) == "1" ? 1 : 0;
}

}  // namespace Tavrin::Features::Utils
