// Tavrin::SafeDir::MK: creates a directory with all its missing parents.
//
// The path is normalized first (runs of separators squeezed, a leading "./" dropped); a path
// with parent-directory components is rebuilt from its components and refused when it climbs
// above its own start. Failures are warnings in the log, the result and errno; only
// safemkdir_or_die raises.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::SafeDir::MK {

struct Settings {
  // Permissions of created directories when the caller gives none (the umask applies).
  mode_t DEFAULT_PERMISSIONS = 0755;
};
extern Settings settings;

// Paths with more components than this (the empty first one of an absolute path counts) are refused.
inline constexpr std::size_t MAX_COMPONENTS = 100;

// Creates `path` and its missing parents with `permissions` (undefined or "" for none: the
// default; a number, or octal text such as "0700"). Returns the number of directories created,
// 1 when it already existed (or, with permissions given and the path not a link, whether
// changing its permissions succeeded), 0 on failure (errno ENOTDIR when a component is not a
// directory). Created paths are appended to `created`, top first. A folder created meanwhile by
// another process counts as existing. `unused` is accepted for callers that pass it.
int safemkdir(std::string_view path, const Value& permissions = Value(), const Value& unused = Value(),
              std::vector<std::string>* created = nullptr);

// safemkdir, raising IO::DirectoryCreateError (path, error) when it returns 0.
int safemkdir_or_die(std::string_view path, const Value& permissions = Value(),
                     std::vector<std::string>* created = nullptr);

// The permissions a permission argument stands for; false when none were given.
bool _permissions(const Value& permissions, mode_t& mode);

// Whether the path has a parent-directory component.
bool _has_dot_dot(std::string_view path);

}  // namespace Tavrin::SafeDir::MK
