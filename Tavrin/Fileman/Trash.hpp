// Tavrin::Fileman::Trash: emptying the account's trash folder and pruning its restore-metadata
// file, whose lines name trashed entries (text before the first "=") with where they came from.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace Tavrin::Fileman::Trash {

inline constexpr std::string_view kTrashPiece = "/.trash";
inline constexpr std::string_view kRestoreFile = ".trash_restore";

// The effective user's trash folder.
std::string trash_folder();

// Removes the entries trashed more than `older_than` days ago (all for "0"); 1. Raises
// InvalidParameter for a value that is not all decimal digits or lies beyond the 64-bit range,
// and RootProhibited for root. An age reaching before the clock's range removes nothing.
int empty_trash(std::string_view older_than = "0");
// Removes every entry whose change time lies before the cut-off; 1. A missing folder is no error.
int do_empty(const std::string& trash, std::time_t cutoff);
// Drops the metadata lines of entries that no longer exist; 1. The file is replaced whole (its
// mode kept); a failed rewrite raises and leaves it as it was. Raises IO::FileOpenError ("it is
// not a regular file") for a FIFO, a link or anything else at its name, which is left alone.
int prune_restore_file(const std::string& trash);

}  // namespace Tavrin::Fileman::Trash
