// Tavrin::Config::LoadUserDomains: the system's domain → account maps ("domain: user" lines):
// every domain of every account, and each account's main domain only.
#pragma once

#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Config::LoadUserDomains {

// Map domain → user name of ConfigFiles::USERDOMAINS_FILE(); empty when it cannot be read.
Map loaduserdomains();
// The same of ConfigFiles::TRUEUSERDOMAINS_FILE().
Map loadtrueuserdomains();
// The map of one such file's text: comments and lines without both parts are skipped.
Map parse_userdomains(std::string_view text);

}  // namespace Tavrin::Config::LoadUserDomains
