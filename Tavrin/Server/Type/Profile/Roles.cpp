#include "Tavrin/Server/Type/Profile/Roles.hpp"

#include <fstream>

#include "Tavrin/Shared.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Exception.hpp"

namespace Tavrin::Server::Type::Profile::Roles {

namespace {

std::string trimmed(const std::string& line) {
  auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

}  // namespace

bool is_role_enabled(std::string_view role) {
  if (role.empty()) return false;
  std::ifstream in(ConfigFiles::DISABLED_ROLES_FILE());
  std::string line;
  while (std::getline(in, line)) {
    std::string name = trimmed(line);
    if (!name.empty() && name[0] != '#' && name == role) return false;
  }
  return true;
}

void verify_roles_enabled(const Value& roles) {
  List names = roles.is_list() ? roles.as_list() : List{roles};
  for (const auto& role : names)
    if (!is_role_enabled(to_text(role))) throw_exception<Exceptions::RoleNotEnabled>(Map{{"role", role}});
}

}  // namespace Tavrin::Server::Type::Profile::Roles
