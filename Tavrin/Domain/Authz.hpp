// Tavrin::Domain::Authz: whether the current account controls a domain.
#pragma once

#include <string_view>

namespace Tavrin::Domain::Authz {

// True when the domain (case ignored) is one of the current account's domains: those of its
// user data and those of the account context (Tavrin::DOMAINS).
bool user_controls_domain(std::string_view domain);

}  // namespace Tavrin::Domain::Authz
