/*
 * Builds one map from a user's feature lists and account record, then asks Utils for the feature
 * in it.
 */
#include "Tavrin/Features/Check.hpp"

#include "Tavrin/Config/LoadTnUserFile.hpp"
#include "Tavrin/Config/Username.hpp"
#include "Tavrin/Features/Tavrin.hpp"
#include "Tavrin/Features/Utils.hpp"

namespace Tavrin::Features::Check {

bool check_feature_for_user(std::string_view user, std::string_view feature) {
  // Comes before the user checks, so an empty feature name is granted even to an unknown user.
  if (feature.empty()) return true;
  if (!::Tavrin::Config::Username::is_valid(user)) return false;
  auto record = ::Tavrin::Config::LoadTnUserFile::load_if_exists(user);
  if (!record || record->empty()) return false;
  // The record's own feature keys win over the lists', as in the account context.
  Map merged;
  // A record that names no list still gets the default and all-accounts lists.
  const Value* list = record->map().find("FEATURELIST");
  ::Tavrin::Features::Tavrin::augment_hashref_with_features(
      list && truthy(*list) ? std::optional<std::string>(to_text(*list)) : std::nullopt, merged);
  for (const auto& [k, v] : record->map()) merged.set(k, v);
  return Utils::tnuser_data_has_feature(merged, feature) == 1;
}

}  // namespace Tavrin::Features::Check
