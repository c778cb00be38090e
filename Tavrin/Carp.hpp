// Tavrin::Carp: a message followed by a trace of the current call chain, and the process-wide
// output format of error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::Carp {

struct Settings {
  // Undefined at start; the API call frame sets it for the rest of the process. The locale
  // handle reads it: "raw" selects the plain output context, "html" the html context.
  std::optional<std::string> OUTPUT_FORMAT;
};
extern Settings settings;

// The message followed by one line per calling frame. Frames whose symbol contains any of
// `skip` (mangled-name fragments such as "Tavrin6Logger") are left out. Never throws.
std::string safe_longmess(std::string_view message, const std::vector<std::string>& skip = {}) noexcept;

}  // namespace Tavrin::Carp
