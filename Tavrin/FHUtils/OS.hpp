// Tavrin::FHUtils::OS: whether a handle stands on a real descriptor of the system.
#pragma once

#include "Tavrin/Handle.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::FHUtils::OS {

// True when the handle has an open descriptor (not an in-memory handle, not closed).
bool is_os_filehandle(const Handle& fh);
// The same for a value that may hold a handle; false for anything else.
bool is_os_filehandle(const Value& value);

}  // namespace Tavrin::FHUtils::OS
