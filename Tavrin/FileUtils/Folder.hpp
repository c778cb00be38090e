// Tavrin::FileUtils::Folder: the folder that holds a path's last name, opened so that nobody but
// the writer and root chooses where it is.
//
// A root writer acts for an account in places the account controls (its home, its document
// roots, its data stores), where the account may put a symbolic link, or swap a folder for one,
// at any moment. The path is therefore walked one component at a time from a descriptor, each
// opened without following a link: a link of the writer (the effective user) or of root is
// followed, any other link refuses the walk. The file is then made, opened and renamed relative
// to the folder's descriptor, which stays the same folder whatever is renamed afterwards.
//
//   auto place = Tavrin::FileUtils::Folder::open_parent(path, true);
//   if (!place) ...;   // errno: ELOOP for a refused link, or the failed open's
//   int fd = ::openat(place->dir.fd(), place->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Handle.hpp"

namespace Tavrin::FileUtils::Folder {

// Whether a link with this status (its own, lstat's) may be followed: it belongs to the
// effective user or to root.
bool is_trusted_link(const struct stat& link);

struct Place {
  // The folder holding the name, opened with O_PATH (good for the *at calls and fstat).
  Handle dir;
  // The last name: no link that may be followed (a missing name, a file, a folder, or a link
  // of someone else).
  std::string name;
  // The path of the name as text: the path given, or where the followed links of the last name
  // lead (their texts joined as Readlink::deep joins them). For messages and lock names.
  std::string path;
};

// Opens the folder of the last name of `path` (relative paths start at the working folder). With
// `follow_last`, a last name that is a link of the writer or of root is followed too, to the end
// of the chain. Nothing, with errno set, when the walk fails: ELOOP for a link that may not be
// followed on the way or for a chain of more than 40 links, ENOENT for an empty path or a NUL
// byte, otherwise the errno of the failed open (ENOENT for a missing folder, ENOTDIR...).
std::optional<Place> open_parent(std::string_view path, bool follow_last);

// The folder itself opened for reading its entries (O_RDONLY | O_DIRECTORY) through the walk's
// descriptor: -1 with errno set on failure.
int open_for_reading(const Place& place);

// Whether the folder's entry `name` has the inode `ino` (without following a link).
bool holds_inode(int dirfd, std::string_view name, ino_t ino);

}  // namespace Tavrin::FileUtils::Folder
