#include "Tavrin/Server/Type/Profile/Roles.hpp"

#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/Shared.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Server::Type::Profile::Roles {

namespace {

std::string_view trimmed(std::string_view line) {
  auto first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

}  // namespace

bool is_role_enabled(std::string_view role) {
  if (role.empty()) return false;
  // No list (or an unreadable one) disables nothing.
  auto text = LoadFile::loadbinfile(ConfigFiles::DISABLED_ROLES_FILE());
  if (!text) return true;
  for (std::string_view line : StringFunc::lines(*text)) {
    std::string_view name = trimmed(line);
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
