/*
 * Joins the rooted data folder and the account name, once the name has passed the username check.
 */
#include "Tavrin/UserDatastore.hpp"

#include "Tavrin/Config/Username.hpp"
#include "Tavrin/Paths.hpp"

namespace Tavrin::UserDatastore {

std::optional<std::string> get_path(std::string_view user) {
  if (!Config::Username::is_valid(user)) return std::nullopt;
  return Paths::rooted(ROOT) + "/" + std::string(user);
}

}  // namespace Tavrin::UserDatastore
