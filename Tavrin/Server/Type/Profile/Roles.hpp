// Tavrin::Server::Type::Profile::Roles: which server roles (file storage, web server, mail ...)
// this server provides. A server provides every role except those named, one per line, in the
// disabled-roles file; blank lines and lines starting with "#" are ignored.
#pragma once

#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Server::Type::Profile::Roles {

// Whether the server provides the role (an empty name is never provided).
bool is_role_enabled(std::string_view role);
// Raises RoleNotEnabled naming the first role (a name or a list of names) the server lacks.
void verify_roles_enabled(const Value& roles);

}  // namespace Tavrin::Server::Type::Profile::Roles
