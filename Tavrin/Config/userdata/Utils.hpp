// Tavrin::Config::userdata::Utils: the shape of an account's main user-data map and the domain
// lists made from it.
#pragma once

#include <string>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Config::userdata::Utils {

// The main map with every key of the right kind: main_domain a string, parked_domains and
// sub_domains lists of strings, addon_domains a map of strings; wrong kinds become empty.
Map sanitize_main_userdata(const Map& main);
// The main domain, the parked domains, the addon domains and the subdomains, each once, in
// that order.
std::vector<std::string> get_all_domains(const Map& sanitized_main);

}  // namespace Tavrin::Config::userdata::Utils
