// Tavrin::Fcntl: open flags by name, combined ("O_WRONLY|O_CREAT|O_EXCL").
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Fcntl/Constants.hpp"

namespace Tavrin::Fcntl {

// The bitwise or of the named constants of Tavrin::Fcntl::Constants. An unknown name raises
// an error naming it. Results are cached for the life of the process.
int or_flags(const std::vector<std::string>& names);
int or_flags(std::initializer_list<std::string_view> names);
// Flag names joined by "|" ("O_RDONLY|O_NOFOLLOW"), blanks around names allowed.
int or_flags_text(std::string_view joined);

}  // namespace Tavrin::Fcntl
