// A case that could hang runs in a forked child under an alarm: a hang ends the child by SIGALRM
// and fails the case, however slow the machine; no elapsed time is measured.
#pragma once

#include <unistd.h>

#include <csignal>
#include <functional>

#include "tests/support/Child.hpp"

namespace Tavrin::Test {

// What a child ended by the watchdog answers.
inline constexpr int kHung = 128 + SIGALRM;

// Runs fn in a child with a one-minute alarm, far above any real run; its exit status (fn's
// result), or kHung.
inline int under_watchdog(const std::function<int()>& fn) {
  return wait_child(spawn([&] {
    ::alarm(60);
    return fn();
  }));
}

}  // namespace Tavrin::Test
