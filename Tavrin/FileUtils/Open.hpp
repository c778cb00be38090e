// Tavrin::FileUtils::Open: opening a file whose permissions, when it is created, are exactly the
// ones asked for, whatever the process umask.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::FileUtils::Open {

// Permissions of a created file when the caller gives none (the umask still applies).
inline constexpr mode_t DEFAULT_OPEN_PERMS = 0666;

// Opens `path` with `flags` (O_CLOEXEC is always added). With `perms`, a created file gets exactly
// perms & 0777: the umask is set to its complement for the one open call and restored afterwards.
// Without, the file is created 0666 under the current umask. Returns the descriptor, or -1 with
// errno set (EINVAL for a path holding a NUL byte).
int sysopen_with_real_perms(std::string_view path, int flags, std::optional<mode_t> perms = std::nullopt);

// The same relative to the open folder dirfd (AT_FDCWD: the working folder).
int sysopenat_with_real_perms(int dirfd, std::string_view path, int flags,
                              std::optional<mode_t> perms = std::nullopt);

// The same with the flags as text: a text beginning with "O" is flag names joined by "|"
// ("O_WRONLY|O_APPEND|O_CREAT"); any other text is the flags' number. An unknown flag name raises
// InvalidParameter.
int sysopen_with_real_perms(std::string_view path, std::string_view flags,
                            std::optional<mode_t> perms = std::nullopt);
inline int sysopen_with_real_perms(std::string_view path, const char* flags,
                                   std::optional<mode_t> perms = std::nullopt) {
  return sysopen_with_real_perms(path, std::string_view(flags), perms);
}

namespace detail {
// The open flags named in a "|"-joined list of O_* names (white space around names ignored).
int or_flags(std::string_view names);
}  // namespace detail

}  // namespace Tavrin::FileUtils::Open
