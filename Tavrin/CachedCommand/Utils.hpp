// Tavrin::CachedCommand::Utils: the names of the per-user command-output cache files.
//
// A command's cache file is named after the program and its arguments and lies in the
// data-store folder below the invoking user's home folder (DATASTORE_SUBDIR). The
// available-applications cache of a team member acting in the account (TEAM_USER set) lies
// below the team member's own folder in the home folder instead. Folders are kept per
// effective uid and team member, so a team member's request never changes where the owner's
// later requests go.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::CachedCommand::Utils {

inline constexpr const char* DATASTORE_SUBDIR = "/.tavrin/datastore";
inline constexpr char NAME_SEPARATOR = '_';
// The prefix of the cache files that are kept per team member.
inline constexpr std::string_view TEAM_FILE_PREFIX = "AVAILABLE_APPLICATIONS_CACHE";

// The cache file name of a command line (no folder): the program, then each argument after
// NAME_SEPARATOR. Characters a file name cannot hold become '%'; inside an argument they, the
// separator and '%' itself are written as '%' and two hex digits instead, so that two argument
// lists of one program never share a name.
std::string _datastore_name(std::string_view program, const std::vector<std::string>& args);
// The cache file path, or nothing when no folder can be named: no home folder, or a TEAM_USER
// that is not a valid account name.
std::optional<std::string> get_datastore_filename(std::string_view program,
                                                  const std::vector<std::string>& args = {});
std::optional<std::string> _get_datastore_filename(std::string_view program,
                                                   const std::vector<std::string>& args = {});
// Deletes the command's cache file; its path (also when there was no file).
std::optional<std::string> invalidate_cache(std::string_view program,
                                            const std::vector<std::string>& args = {});
// Deletes the cache file of program `name` with `args`: the deletion count when the file
// existed, else 1.
int destroy(std::string_view name, const std::vector<std::string>& args = {});
// Forgets the kept data-store folders.
void clearcache();

}  // namespace Tavrin::CachedCommand::Utils
