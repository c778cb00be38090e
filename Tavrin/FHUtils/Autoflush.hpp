// Tavrin::FHUtils::Autoflush: every print on a handle goes out at once.
#pragma once

#include "Tavrin/Handle.hpp"

namespace Tavrin::FHUtils::Autoflush {

// Marks the handle so that nothing printed to it waits in a buffer. Prints through
// Tavrin::Autodie never buffer, so this keeps the mark for code that buffers on its own; the
// selected output handle is not changed.
void enable(Handle& fh);

}  // namespace Tavrin::FHUtils::Autoflush
