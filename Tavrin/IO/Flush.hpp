// Tavrin::IO::Flush: writing all of a buffer to a handle that may be non-blocking.
#pragma once

#include <string_view>

#include "Tavrin/Handle.hpp"

namespace Tavrin::IO::Flush {

// Writes all of data, retrying interrupted writes and waiting (at most timeout seconds for
// each wait) while the handle is not writable. Raises IO::SelectError when the wait fails,
// Timeout when it times out, and IO::WriteError (error, length: bytes still unwritten) for any
// other write failure. Keeps errno.
void write_all(Handle& fh, double timeout, std::string_view data);

}  // namespace Tavrin::IO::Flush
