// Tavrin::SafeFile::Replace: replaces the whole contents of a file held under the full lock
// (dot lock and exclusive kernel lock) without ever leaving a half-written file at its path: a
// new file is written beside it, kernel-locked, and renamed over the path. The dot lock stays
// held; the caller goes on with the new file's handle.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Tavrin/SafeFile.hpp"

namespace Tavrin::SafeFile::Replace {

// Gets the new file's handle, its temporary path and the permissions it was given; returns
// true for success. A false result or a raised error leaves the old file in place.
using Writer = std::function<bool(Handle& fh, const std::string& temp_path, mode_t perms)>;

// The new file's handle (open for writing, exclusively kernel-locked), now at the locked path.
// Raises on every failure; the old file and its contents are then untouched.
Handle locked_atomic_replace_contents(Handle& current, const SafeFileLockPtr& lock, const Writer& writer);

// The same in the open folder dirfd, the folder of the locked file (opened when the file was):
// the new file is made there and renamed over the file's name relative to it, so that a folder
// renamed or swapped for a link since the open changes nothing. The writer's temporary path is
// the path text, for reading.
Handle locked_atomic_replace_contents_at(int dirfd, Handle& current, const SafeFileLockPtr& lock,
                                         const Writer& writer);

// The same with a writer that writes the strings; a failed or short write raises IO::WriteError.
Handle safe_replace_content(Handle& current, const SafeFileLockPtr& lock,
                            const std::vector<std::string>& contents);

}  // namespace Tavrin::SafeFile::Replace
