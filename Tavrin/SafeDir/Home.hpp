// Tavrin::SafeDir::Home: where the safe-path functions learn the account's home directory.
//
// The account context installs a provider once it knows the account; until then the home is
// undefined and every forcing function refuses. Tests install a fixed home:
//   Tavrin::Local guard(Tavrin::SafeDir::Home::settings.provider, Tavrin::SafeDir::Home::fixed({...}));
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::SafeDir::Home {

struct Context {
  std::optional<std::string> homedir;     // the home directory as configured
  std::optional<std::string> abshomedir;  // the same with every symbolic link resolved
  std::string uid;                        // the account's numeric user id as text; empty: unknown
  std::optional<std::string> authuser;    // the authenticated user name (a mail address in webmail)
  std::string gid;                        // the account's numeric group id as text; empty: unknown
};

struct Settings {
  // Returns the current account's home context; empty (undefined home) when not set.
  std::function<Context()> provider;
};
extern Settings settings;

// A provider that always answers the given context.
std::function<Context()> fixed(Context context);

// The current context through the provider.
Context current();

// The argument when it is true in the Perl sense (not empty, not "0"), else the context's home
// directory (or absolute home directory), else the empty string.
std::string homedir_or_context(std::string_view given);
std::string abshomedir_or_context(std::string_view given);

// The cache owner: the context's uid, or the process's effective uid when that is empty.
std::string cache_uid();

}  // namespace Tavrin::SafeDir::Home
