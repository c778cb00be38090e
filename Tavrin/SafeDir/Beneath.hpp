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

// The same for a file of the account that must be a regular file: opened without blocking (a
// FIFO would never answer) and refused unless regular (errno as LoadFile::AccountFile's
// check_regular gives it; `not_regular`, when given, tells such a refusal from a failed open).
Handle open_regular_no_exceptions(std::string_view path, int flags, bool* not_regular = nullptr);

// The same relative to an open folder: `relative` (no NUL byte) must stay beneath `base` and
// hold no symbolic link. A closed handle and errno set on failure.
Handle open_at_no_exceptions(int base, std::string_view relative, int flags, mode_t mode = 0);

// The folder `path` (at or below the absolute home directory) opened for reading, with every
// missing component created (mode `mode`, under the umask) beneath the one before it, none of
// them followed when it is a link. `created` (when given) counts the folders made. A closed
// handle and errno set on failure.
Handle make_folder_no_exceptions(std::string_view path, mode_t mode, std::string_view abshomedir = {},
                                 int* created = nullptr);

// The folder `name` of the open folder `parent`, created with exactly `mode` when missing, and
// opened for reading only when it is no link and belongs to the effective user (EPERM when it
// belongs to someone else, ELOOP or ENOTDIR for a link or a file). A closed handle and errno set
// on failure.
Handle own_folder_no_exceptions(int parent, std::string_view name, mode_t mode);

// The folder `path` opened as a location (O_PATH), for acting on its entries by descriptor: with
// no link on the way beneath the home when the path lies at or below the absolute home directory,
// else component by component from the root (or the working folder), following only the links
// that root or the effective user made, so that the account's links lead a root caller nowhere.
// A closed handle and errno set (ELOOP for a refused link) on failure.
Handle open_folder_no_exceptions(std::string_view path, std::string_view abshomedir = {});

}  // namespace Tavrin::SafeDir::Beneath
