// The process helpers behind the runners: the killer, the forking helper and the id switches.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Tavrin/AccessIds/SetUids.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/ForkAsync.hpp"
#include "Tavrin/Kill/Single.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"
#include "Tavrin/SafeRun/Detail.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/Tavrin/SafeRun/Helpers.hpp"
#include "tests/support/DropUid.hpp"

TEST(KillSingle, TermFirstThenKillAfterTheGraceTime) {
  pid_t polite = ::fork();
  if (polite == 0) {
    ::pause();
    _exit(0);
  }
  // The call also collects the child and returns its wait status, so the test must not wait for it
  // again.
  int status = Tavrin::Kill::Single::safekill_single_pid(polite, 5);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(Tavrin::Test::reaped(polite));

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t stubborn = ::fork();
  if (stubborn == 0) {
    ::signal(SIGTERM, SIG_IGN);
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  char c;
  // The byte is sent only after SIGTERM is ignored. Without this wait the signal could come first
  // and end the child, and the status would show SIGTERM.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  double start = Tavrin::monotonic_seconds();
  status = Tavrin::Kill::Single::safekill_single_pid(stubborn, 0.3);
  double took = Tavrin::monotonic_seconds() - start;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // Slightly under the 0.3 seconds asked for, to leave room for timer rounding; an immediate
  // SIGKILL would still fail.
  EXPECT_GE(took, 0.29);
  EXPECT_TRUE(Tavrin::Test::reaped(stubborn));
  EXPECT_EQ(Tavrin::Kill::Single::safekill_single_pid(stubborn, 0.1), -1) << "not our child any more";
}

TEST(ForkAsync, AnErrorEndsTheChildWithItsTextAndErrno) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // The child's standard error goes into the pipe, which brings the error text back; the errno
  // comes back as the exit code, here ENOENT.
  pid_t pid = Tavrin::ForkAsync::do_in_child([&] {
    ::dup2(p[1], 2);
    Tavrin::throw_raw("Generic", "it broke", {{"error", ENOENT}});
  });
  ::close(p[1]);
  std::string err;
  Tavrin::Handle r(p[0], "pipe");
  // Reading ends only when no write end is open, which is why the parent closed its own copy
  // first.
  Tavrin::LoadFile::ReadFast::read_all_fast(r, err);
  int status = Tavrin::Kill::Single::wait_for(pid);
  EXPECT_EQ(WEXITSTATUS(status), ENOENT);
  EXPECT_EQ(err, "it broke\n");

  pid = Tavrin::ForkAsync::do_in_child([] {});
  EXPECT_EQ(Tavrin::Kill::Single::wait_for(pid), 0);
  pid = Tavrin::ForkAsync::do_in_child([] { Tavrin::throw_raw("Generic", "no errno"); });
  // An error that carries no errno ends the child with 255.
  EXPECT_EQ(WEXITSTATUS(Tavrin::Kill::Single::wait_for(pid)), 255);
}

TEST(SetUids, AnUnprivilegedProcessCannotSwitchUsers) {
  if (!Tavrin::Test::can_drop_privileges()) GTEST_SKIP() << "needs root";
  // Exit codes tell the failures apart: 1 when the switch to root was not refused, 2 when root
  // could be regained afterwards.
  int rc = Tavrin::Test::run_as_user([] {
    try {
      Tavrin::AccessIds::SetUids::setuids(0, 0);
      return 1;
    } catch (const Tavrin::Exceptions::PrivilegesNotReduced&) {
    }
    // Switching to the ids already held works and stays locked.
    Tavrin::AccessIds::SetUids::setuids(Tavrin::Test::kUnprivilegedUid, Tavrin::Test::kUnprivilegedGid);
    return ::setuid(0) == 0 ? 2 : 0;
  });
  EXPECT_EQ(rc, 0);
}
