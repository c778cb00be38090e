// Tavrin::FHUtils::Blocking: the non-blocking status flag of a handle.
#pragma once

#include "Tavrin/Handle.hpp"

namespace Tavrin::FHUtils::Blocking {

// Sets or clears O_NONBLOCK (raises IO::FcntlError through Tavrin::Autodie::fcntl). Return 1.
int set_non_blocking(const Handle& fh);
int set_blocking(const Handle& fh);
// 1 when the handle blocks (O_NONBLOCK clear), else 0.
int is_set_to_block(const Handle& fh);

}  // namespace Tavrin::FHUtils::Blocking
