// Tavrin::Locale::Context: the output context ("html", "ansi" or "plain") that every newly built
// locale handle takes; undefined leaves the choice to the handle. The API call frame sets it.
#pragma once

#include <optional>
#include <string>

namespace Tavrin::Locale::Context {

struct Settings {
  std::optional<std::string> DEFAULT_OUTPUT_CONTEXT;
};
extern Settings settings;

}  // namespace Tavrin::Locale::Context
