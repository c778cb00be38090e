// Tavrin::Config::HasTnUserFile: whether an account has a user file.
#pragma once

#include <string_view>

namespace Tavrin::Config::HasTnUserFile {

// False for an invalid name; else whether the user file exists and is not empty.
bool has_tnuser_file(std::string_view user);
// The same, and the file is readable by the effective uid.
bool has_readable_tnuser_file(std::string_view user);

}  // namespace Tavrin::Config::HasTnUserFile
