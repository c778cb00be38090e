#include "Tavrin/Team/Config.hpp"

#include <sys/stat.h>

#include <string>

#include "Tavrin/Config/Username.hpp"
#include "Tavrin/Team/Constants.hpp"

namespace Tavrin::Team::Config {

time_t get_mtime_team_config(std::string_view user, std::string_view owner) {
  if (!::Tavrin::Config::Username::is_valid(owner) || !::Tavrin::Config::Username::is_valid(user)) return 0;
  struct stat st {};
  std::string file = Constants::TEAM_CONFIG_DIR() + "/" + std::string(owner);
  return ::stat(file.c_str(), &st) == 0 ? st.st_mtime : 0;
}

}  // namespace Tavrin::Team::Config
