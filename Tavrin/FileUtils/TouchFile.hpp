// Tavrin::FileUtils::TouchFile: setting a file's times to now, creating it when missing.
#pragma once

#include <optional>
#include <string_view>

namespace Tavrin::FileUtils::TouchFile {

// True when the file's modification time is now newer, or the file was created. Never raises:
// failures are log lines and a false result. With fail_ok, a file that cannot be opened gives
// false quietly and no outside touch program is tried; verbose logs that attempt.
bool touchfile(std::optional<std::string_view> path, bool verbose = false, bool fail_ok = false);

}  // namespace Tavrin::FileUtils::TouchFile
