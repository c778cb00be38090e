#include "Tavrin/Team/Features.hpp"

#include <sys/stat.h>

#include "Tavrin/Config/LoadConfig.hpp"
#include "Tavrin/Config/Username.hpp"
#include "Tavrin/Features/Load.hpp"
#include "Tavrin/Features/Utils.hpp"
#include "Tavrin/Team/Constants.hpp"

namespace Tavrin::Team::Features {

std::string team_feature_file(std::string_view owner, std::string_view user) {
  if (!::Tavrin::Config::Username::is_valid(owner) || !::Tavrin::Config::Username::is_valid(user)) return "";
  return Constants::TEAM_FEATURES_DIR() + "/" + std::string(owner) + "_" + std::string(user);
}

time_t get_max_team_feature_mtime(std::string_view owner, std::string_view user) {
  std::string file = team_feature_file(owner, user);
  struct stat st {};
  return !file.empty() && ::stat(file.c_str(), &st) == 0 ? st.st_mtime : 0;
}

MapPtr load_team_feature_list(MapPtr list, std::string_view owner, std::string_view user) {
  std::string file = team_feature_file(owner, user);
  if (file.empty()) return list;
  MapPtr team = ::Tavrin::Features::Load::load_featurelist(file);
  if (!team) return list;
  if (!list) list = std::make_shared<Map>();
  for (const auto& [feature, value] : *team)
    if (to_text(value) == ::Tavrin::Features::Utils::OFF) list->set(feature, value);
  return list;
}

}  // namespace Tavrin::Team::Features
