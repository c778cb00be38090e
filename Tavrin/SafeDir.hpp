// Tavrin::SafeDir: turns a user-supplied path into one at or below the account's home directory,
// refusing paths whose symbolic links lead out of it.
//
// The string functions here resolve links as the rules below say and return link-free paths;
// a caller that then opens one does so with Tavrin::SafeDir::Beneath, which refuses any link
// that appears after the check. Nothing here raises: refusals are an absent result plus one
// informational log line. Home directories given as empty arguments fall back to the account's
// (Tavrin::SafeDir::Home).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/SafeDir/MK.hpp"
#include "Tavrin/SafeDir/RM.hpp"
#include "Tavrin/SafeDir/Read.hpp"

namespace Tavrin::SafeDir {

// A directory at or below the absolute home directory; never fails: an unusable request gives
// the absolute home directory, a real location outside is re-rooted below it, and a re-rooted
// path that still holds a link gives the home directory. Memoized per user and request.
std::string safedir(std::optional<std::string_view> requested, std::string_view homedir = {},
                    std::string_view abshomedir = {});

// The safe path of a path's leaf: the absolute home directory for the home itself (or the root
// or an empty path), else get_safe_leaf_path in the made-safe directory part; absent when refused.
std::optional<std::string> get_safe_path(std::optional<std::string_view> path, std::string_view homedir = {},
                                         std::string_view abshomedir = {});

// The path of a leaf in a directory already made safe, or the in-home target of a link there;
// absent for ".", "..", a leaf with a separator (or NUL), and links leading out of the home.
std::optional<std::string> get_safe_leaf_path(std::string_view safe_dir, std::optional<std::string_view> leaf,
                                              std::string_view abshomedir = {});

// The canonical absolute path (links resolved, a missing last component kept as written), or ""
// when it cannot be resolved. Relative paths are taken from the working directory.
std::string safe_abs_path(std::string_view path);

// 1 when a leading part of the path (taken from the root) is a symbolic link, else 0.
int test_path_for_links(std::string_view path);

// Empties the memo of safedir.
void clearcache();

// 1 when the path is the absolute home directory or below it (textually), else 0; 0 whenever the
// home is empty or the root.
int _path_is_within_homedir(std::string_view path, std::string_view abshomedir);

// An absolute path with ".", ".." and existing links resolved component by component (missing
// components kept as written); absent on a loop, more than 40 links, an unreadable link or NUL.
std::optional<std::string> _lexical_realpath(std::string_view path);

// One informational log line about a refused link escape, naming the path.
void _log_symlink_escape(std::string_view path);
// One informational log line about a refused leaf name (absent leaf shown as a placeholder).
void _log_invalid_leaf_rejected(std::string_view safe_dir, std::optional<std::string_view> leaf);

// The directory functions, under their short names.
using MK::safemkdir;
using Read::read_dir;
using RM::safermdir;

}  // namespace Tavrin::SafeDir
