// Tavrin::Sprintf: the one formatter for formats that data chooses (lexicon texts, bracket
// `sprintf`, plural placeholders). The format is parsed here and each directive is formatted on
// its own from validated parts, so a format text can never reach the C library's printf and
// never reads past the given values.
//
// Supported (as Perl's sprintf): %% %c %s %d %i %u %o %x %X %b %B %e %E %f %F %g %G, flags
// "-+ 0#", a width and precision (digits or "*"), and explicit argument indexes ("%2$s").
// A missing value counts as undefined; an unknown directive is copied as it stands.
#pragma once

#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Sprintf {

// Widths and precisions are capped at this many characters, so that a hostile format cannot
// ask for gigabytes of padding.
inline constexpr std::size_t MAX_WIDTH = 4096;

std::string format(std::string_view fmt, const List& values);

}  // namespace Tavrin::Sprintf
