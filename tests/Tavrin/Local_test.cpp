/*
 * Checks the helpers that change process-wide state for a while and then put it back. Local
 * restores a variable when its scope ends, ErrnoGuard does the same for errno, and
 * reset_process_state runs the functions registered for it. Local is then used to replace the
 * clock, the process id and the root path.
 */
#include "Tavrin/Local.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"

namespace {
int budget = 10;
int cache_entries = 0;
// Registered during static initialisation, so the reset function is in place before the tests run.
Tavrin::ProcessStateRegistrar reg("test cache", [] { cache_entries = 0; });
}  // namespace

TEST(Local, RestoresOnScopeEndAndOnException) {
  {
    Tavrin::Local guard(budget, 3);
    EXPECT_EQ(budget, 3);
  }
  EXPECT_EQ(budget, 10);
  try {
    Tavrin::Local guard(budget, 99);
    throw std::runtime_error("unwind");
  } catch (const std::exception&) {
  }
  EXPECT_EQ(budget, 10);
  {
    Tavrin::Local outer(budget, 1);
    {
      Tavrin::Local inner(budget, 2);
      // The inner guard brings back the value it found, 1, so an assignment made under it is lost
      // as well.
      budget = 5;
    }
    EXPECT_EQ(budget, 1);
  }
  EXPECT_EQ(budget, 10);
}

TEST(ProcessState, ResetClearsRegisteredCaches) {
  cache_entries = 7;
  Tavrin::reset_process_state();
  EXPECT_EQ(cache_entries, 0);
}

TEST(ErrnoGuard, KeepsCallersErrno) {
  errno = EACCES;
  {
    Tavrin::ErrnoGuard keep;
    errno = ENOENT;
  }
  EXPECT_EQ(errno, EACCES);
}

TEST(Seams, ClockAndIdentityCanBeReplaced) {
  {
    Tavrin::Local clock(Tavrin::seams.realtime, std::function<timespec()>([] { return timespec{1234, 0}; }));
    Tavrin::Local pid(Tavrin::seams.getpid, std::function<pid_t()>([] { return pid_t{42}; }));
    EXPECT_EQ(Tavrin::now(), 1234);
    EXPECT_EQ(Tavrin::seams.getpid(), 42);
  }
  // Far above the fake 1234, so the real clock must be back.
  EXPECT_GT(Tavrin::now(), 1600000000);
  EXPECT_EQ(Tavrin::seams.getpid(), getpid());
}

TEST(Paths, RootPrefixAppliesToWellKnownButNotKernelPaths) {
  EXPECT_EQ(Tavrin::Paths::rooted("/etc/x"), "/etc/x");
  {
    Tavrin::Local root(Tavrin::Paths::settings.root, std::string("/tmp/r"));
    EXPECT_EQ(Tavrin::Paths::rooted("/etc/x"), "/tmp/r/etc/x");
    EXPECT_EQ(Tavrin::Paths::kernel("/proc/self/fd"), "/proc/self/fd");
  }
  EXPECT_EQ(Tavrin::Paths::settings.root, "");
}
