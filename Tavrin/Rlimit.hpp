// Tavrin::Rlimit: the process's resource limits. Loaded on first use.
#pragma once

namespace Tavrin::Rlimit {

// Raises the memory, CPU-time and file-size limits, soft and hard, to unlimited as far as the
// process may (root may raise hard limits). True when every limit was raised.
bool set_rlimit_to_infinity();

}  // namespace Tavrin::Rlimit
