// The test process runner: dropped identity and a stalled standard input.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/DropUid.hpp"
#include "tests/support/Run.hpp"

using namespace Tavrin::Test;

TEST(Support, RunnerDropsToTheGivenIdentity) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change identity";
  auto r = run_program({.argv = {"/usr/bin/id", "-u"}, .uid = 65534, .gid = 65534});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "65534\n");
}

TEST(Support, StalledInputTimesOut) {
  auto r = run_program(
      {.argv = {"/bin/cat"}, .stdin_data = "partial", .timeout_seconds = 0.5, .stall_stdin = true});
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.out, "partial");
  auto done = run_program({.argv = {"/bin/cat"}, .stdin_data = "all"});
  EXPECT_FALSE(done.timed_out);
  EXPECT_EQ(done.out, "all");
}
