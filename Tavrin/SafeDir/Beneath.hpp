// Tavrin::SafeDir::Beneath: opens a checked path relative to the home directory's descriptor,
// so that a symbolic link swapped in after the check makes the open fail instead of leading
// elsewhere.
//
// The safe-path functions resolve the links that the rules allow and return link-free paths;
// this opens such a path with openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS), or, where the
// kernel lacks openat2, by a walk that opens each component with O_NOFOLLOW. Any symbolic link on
// the way (even one that points inside the home) and any step above the home make it fail.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "Tavrin/Handle.hpp"

namespace Tavrin::SafeDir::Beneath {

struct Settings {
  // False: always walk component by component (tests use it to exercise the walk).
  bool use_openat2 = true;
};
extern Settings settings;

// The path relative to the absolute home directory ("." for the home itself); false when the
// path is not at or below it or holds a NUL byte.
bool relative_to_home(std::string_view path, std::string_view abshomedir, std::string& relative);

// Opens `path` (at or below the absolute home directory, which falls back to the account's) with
// `flags` (O_CLOEXEC is always added) and `mode` for a created file. Raises IO::FileNotFound for
// ENOENT, IO::FileOpenError otherwise (ELOOP or ENOTDIR for a link on the way, EXDEV for a path
// outside the home), with the path and errno.
Handle open_beneath(std::string_view path, int flags, mode_t mode = 0, std::string_view abshomedir = {});

// The same, with no exception: a closed handle and errno set on failure.
Handle open_beneath_no_exceptions(std::string_view path, int flags, mode_t mode = 0,
                                  std::string_view abshomedir = {});

}  // namespace Tavrin::SafeDir::Beneath
