// Tavrin::FileLookup: the value of one key in a large file of "key: value" lines, read in
// pieces so that a lookup holds at most about 4 MiB plus one line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::FileLookup {

// The largest single read.
inline constexpr std::size_t MAX_READ = 4194304;
// A key that begins with this loses it, and a line for the key may carry it.
inline constexpr std::string_view HOST_PREFIX = "www.";

struct Settings {
  std::size_t read_size = MAX_READ;  // tests use small pieces to cross piece boundaries
};
extern Settings settings;

// The value stored for key: the text after the line's first ":", without line ends, a trailing
// " # comment" and surrounding blanks. Lines starting (after blanks) with "#" are comments and
// never match. Nothing when the file is missing, not a regular file, empty, or has no entry.
// Raises IO::FileOpenError (path, mode, error) for other open failures, and a plain error for
// a key holding a line end.
std::optional<std::string> filelookup(std::string_view path, std::string_view key);

}  // namespace Tavrin::FileLookup
