// Tavrin::Config::LoadTnUserFile::CurrentUser: the record of the process's current user, loaded
// once. Callers that change the returned object change the memo (they are one object).
#pragma once

#include <string_view>

#include "Tavrin/Config/TnUser/Object.hpp"

namespace Tavrin::Config::LoadTnUserFile::CurrentUser {

// The same object as last time when the name equals the last (true) name; else a fresh load.
TnUser::ObjectPtr load(std::string_view user);
// Forgets the user and the record.
void _reset();

}  // namespace Tavrin::Config::LoadTnUserFile::CurrentUser
