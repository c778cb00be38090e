// Process-wide caches and memos register here, so that tests can clear them all at once and a
// forked child can drop what it must not inherit.
#pragma once

#include <functional>
#include <string>

namespace Tavrin {

// Registers the clear() of a process-wide cache under a name (names need not be unique).
// Call it from a namespace-scope registrar object of the module that owns the cache.
void register_process_state(std::string name, std::function<void()> clear);

// Clears every registered cache and memo.
void reset_process_state();

// A namespace-scope object that registers a cache's clear() at start-up:
//   static Tavrin::ProcessStateRegistrar reg("Tavrin::Foo cache", [] { cache.clear(); });
struct ProcessStateRegistrar {
  ProcessStateRegistrar(std::string name, std::function<void()> clear) {
    register_process_state(std::move(name), std::move(clear));
  }
};

}  // namespace Tavrin
