/*
 * Defines the process-wide output-context settings, which start without a default context.
 */
#include "Tavrin/Locale/Context.hpp"

namespace Tavrin::Locale::Context {
Settings settings;
}  // namespace Tavrin::Locale::Context
