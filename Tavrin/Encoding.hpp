// Tavrin::Encoding: guesses a file's character set with the external detector program and
// offers the API-2 functions that list the known character sets with one of them marked.
//
//   std::string charset = Tavrin::Encoding::guess_file(path);   // "utf-8", "us-ascii", ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Encoding {

inline constexpr const char* BASELINE_ENCODING = "us-ascii";
inline constexpr const char* DEFAULT_ENCODING = "utf-8";
inline constexpr const char* VERSION = "1.0";
// The detector: it reads the file as its standard input (its one argument is "-"); its first
// output line is the character set.
inline constexpr const char* DETECTOR = "/usr/local/tavrin/libexec/charset-guesser";

// The detector's answer for the path, run once per path per process; BASELINE_ENCODING when it
// cannot run or says nothing, and without running it for what is no regular file (a FIFO, a
// device) or cannot be opened. A file of the account's home is opened beneath the home.
std::string guess_file(std::string_view path);

// One record {file => safe path, encoding => guess}.
List api2_guess_file(const Map& args);
// One record {map => name, selected => "selected" or ""} per known character set; the guess is
// file_charset when true, else guess_file of the safe path (an ASCII guess counts as the default).
List api2_guess_file_opts(const Map& args);
// The known character sets with DEFAULT_ENCODING marked.
List api2_get_encodings();
// A copy of the requirement record of an API-2 function, or nothing.
std::optional<Map> api2(std::string_view function);

// The path made safe below the account's home directory; nothing for an empty path.
std::optional<std::string> safepath(std::string_view path);
// The known character-set names.
std::vector<std::string> _get_encodings();

// Empties the guessed-encodings cache (registered with the process state).
void clear_cache();

}  // namespace Tavrin::Encoding
