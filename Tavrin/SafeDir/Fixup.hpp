// Tavrin::SafeDir::Fixup: textual forcing of a path below the home directory, without looking
// at the file system.
//
// Each function falls back to the account's home directories (Tavrin::SafeDir::Home) for an
// empty argument, and refuses (no value) when no absolute home directory is known or it is the
// root: forcing a path below nothing would restrict nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::SafeDir::Fixup {

// The directory forced below the absolute home directory: a leading absolute home directory (or
// else home directory) is taken off as text, the rest is put below the absolute home directory,
// parent-directory components are dropped (not resolved) and the result is made canonical.
std::optional<std::string> homedirfixup(std::string_view dir, std::string_view homedir = {},
                                        std::string_view abshomedir = {});

// The directory forced below the account's mail folder, or below the per-address folder of a
// mail account when the account name (or, in webmail, the authenticated user) is an address.
std::optional<std::string> maildirfixup(std::string_view dir, std::string_view homedir = {},
                                        std::string_view abshomedir = {}, std::string_view account = {});

// The directory forced below the account's public web folder.
std::optional<std::string> publichtmldirfixup(std::string_view dir, std::string_view homedir = {},
                                              std::string_view abshomedir = {});

}  // namespace Tavrin::SafeDir::Fixup
