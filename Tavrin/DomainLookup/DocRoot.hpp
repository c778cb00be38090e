// Tavrin::DomainLookup::DocRoot: the document root of every domain of an account, from its
// user data, held per user for the process.
#pragma once

#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::DomainLookup::DocRoot {

// Map domain → document root: the main, parked, addon and subdomains of the user that have one.
Map getdocroots(std::string_view user);
void clear_caches();

}  // namespace Tavrin::DomainLookup::DocRoot
