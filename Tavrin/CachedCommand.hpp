// Tavrin::CachedCommand: runs a command and keeps its output in the invoking user's data-store
// folder (Tavrin::CachedCommand::Utils), answering later calls from that file while
// Tavrin::CachedCommand::Valid says it may be used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::CachedCommand {

// The command's output: from its cache file while the file is newer than the program, else
// by running the command (no shell) and caching what a successful run printed. Nothing when
// the command could not run. The command runs through Tavrin::SafeRun::Simple and gets its
// environment: the safe list, plus the names in its settings.keep_env.
std::optional<std::string> cachedcommand(std::string_view program, const std::vector<std::string>& args = {});
// The same, and a cache file older than max_age seconds is not used.
std::optional<std::string> cachedmcommand(double max_age, std::string_view program,
                                          const std::vector<std::string>& args = {});

}  // namespace Tavrin::CachedCommand
