/*
 * Lifts five limits of the running process in one loop, and registers a module entry whose load
 * step does nothing.
 */
#include "Tavrin/Rlimit.hpp"

#include <sys/resource.h>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/LoadModule.hpp"

namespace Tavrin::Rlimit {

namespace {
LoadModule::ModuleRegistrar module("Tavrin::Rlimit", {.load = [] {}});
}

bool set_rlimit_to_infinity() {
  ErrnoGuard keep;
  bool all = true;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA, RLIMIT_RSS, RLIMIT_CPU, RLIMIT_FSIZE}) {
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    // The loop goes on after a failure.
    if (::setrlimit(resource, &unlimited) != 0) all = false;
  }
  return all;
}

}  // namespace Tavrin::Rlimit
