// Tavrin::Destruct: whether the process is in its exit-time teardown, where destructors of
// objects with static storage must not do real work.
#pragma once

namespace Tavrin::Destruct {

// True once exit() has begun running the exit handlers; stays true.
bool in_global_destruction();

// 1 when the process is in its exit-time teardown, the start-up self-test module
// (Tavrin::BinCheck) is loaded and no test harness module (Test::Builder) is loaded; else 0.
int in_dangerous_global_destruction();

namespace detail {
// Installs the exit handler that marks the teardown (once). Called on the first use of a guard,
// a deferral or a query, after start-up: objects of static storage built before it are torn down
// after the mark is set.
void watch();
// Sets the mark (what the exit handler does).
void enter_global_destruction();
}  // namespace detail

}  // namespace Tavrin::Destruct
