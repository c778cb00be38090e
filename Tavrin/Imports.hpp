// Tavrin::Imports: the lazily built objects a module reaches through `logger()` and `locale()`:
// one shared logger and one shared locale handle, built on first use and kept for the process.
#pragma once

#include "Tavrin/Locale.hpp"
#include "Tavrin/Logger.hpp"

namespace Tavrin::Imports {

// The shared logger (Logger::create() without options on first use).
LoggerPtr logger();

// The shared locale handle (Locale::get_handle() without tags on first use).
Locale::HandlePtr locale();

// Forgets the shared objects, so that the next use builds them again.
void _reset_lazy_facade();

}  // namespace Tavrin::Imports
