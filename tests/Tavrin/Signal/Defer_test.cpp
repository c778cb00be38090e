/*
 * Raises real signals and checks that Defer holds them back, records their names in order of
 * arrival, and gives the signal its earlier handling again when it ends. Dispositions belong to
 * the whole process, so tests that need a fresh state or end in a fatal signal run in a forked
 * child, which reports by exit code or by the signal that killed it. A deferral may end by
 * destruction or by restore_original_signal_handlers(), and nested ones may end in any order.
 */
#include "Tavrin/Signal/Defer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include "Tavrin/Exception.hpp"
#include "tests/Tavrin/CaptureFd.hpp"

using Tavrin::Signal::Defer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Handler = void (*)(int);
Handler disposition(int signo) {
  // With no new action given, sigaction only reads the current one and changes nothing.
  struct sigaction sa {};
  sigaction(signo, nullptr, &sa);
  return sa.sa_handler;
}

// Runs fn in a forked child (a fresh signal state) and returns its wait status.
int in_child(const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // Stays 99 when fn throws. The child leaves through _exit in every case, so it does not go on
    // to run the rest of the tests.
    int rc = 99;
    try {
      rc = fn();
    } catch (...) {
    }
    _exit(rc);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return st;
}

TEST(SignalDefer, RecordsInArrivalOrderAndRestoresTheDefault) {
  // In a child: the very first signal name the process defers must be reported as well.
  int st = in_child([] {
    Tavrin::Test::CaptureFd err(2);
    // A name repeated within one list is accepted, unlike a second defer() call for a signal this
    // object already holds.
    Defer d({.signals = {"USR2", "USR1", "USR2"}, .context = "the test"});
    if (!d.defers("USR1") || !d.defers("USR2")) return 1;
    ::raise(SIGUSR2);
    ::raise(SIGUSR1);
    ::raise(SIGUSR2);
    // raise returns only after the handler has run, so both USR2 signals are recorded and do not
    // merge into one pending signal.
    if (d.get_deferred() != std::vector<std::string>{"USR2", "USR1", "USR2"}) return 2;
    // The index of the newest entry: 2 for three entries, -1 for an empty list.
    if (d._last_deferral_list_index() != 2) return 3;
    d.reset_deferred();
    if (!d.get_deferred().empty() || d._last_deferral_list_index() != -1) return 4;
    d.restore_original_signal_handlers();
    if (disposition(SIGUSR1) != SIG_DFL || disposition(SIGUSR2) != SIG_DFL) return 5;
    if (err.text().find("Signal USR2 arrived while deferred by the test.\n") == std::string::npos) return 6;
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(SignalDefer, IgnoredSignalsAreLeftAloneAndHandlersComeBack) {
  Handler old_hup = ::signal(SIGHUP, SIG_IGN);
  // Static, because a lambda used as a signal handler cannot capture a local variable.
  static int seen = 0;
  Handler old_usr1 = ::signal(SIGUSR1, [](int) { ++seen; });
  {
    Defer d({.signals = {"HUP", "USR1"}});
    EXPECT_FALSE(d.defers("HUP"));
    EXPECT_EQ(disposition(SIGHUP), SIG_IGN);
    ::raise(SIGHUP);
    ::raise(SIGUSR1);
    // HUP was raised as well but leaves no entry: a signal that was ignored beforehand stays
    // ignored and is not taken over.
    EXPECT_THAT(d.get_deferred(), ElementsAre("USR1"));
    EXPECT_EQ(seen, 0);
  }  // destruction restores
  ::raise(SIGUSR1);
  // Exactly 1 also shows that ending the deferral does not deliver the recorded USR1 again; only
  // the raise after the block reaches the handler.
  EXPECT_EQ(seen, 1);
  ::signal(SIGHUP, old_hup);
  ::signal(SIGUSR1, old_usr1);
}

TEST(SignalDefer, DeferringTwiceRaisesAndUnknownNamesAreRefused) {
  Defer d({.signals = {"USR1"}});
  try {
    d.defer({.signals = {"USR1"}});
    ADD_FAILURE() << "deferred twice";
  } catch (const Tavrin::Exceptions::Generic& e) {
    EXPECT_THAT(e.to_string_no_id(), HasSubstr("The signal USR1 is already deferred\n\t"));
  }
  EXPECT_THROW(d.defer({.signals = {"NOSUCH"}}), Tavrin::Exceptions::InvalidParameter);
  // The kernel does not let these be caught.
  for (const char* name : {"KILL", "STOP"}) {
    try {
      d.defer({.signals = {name}});
      ADD_FAILURE() << name << " deferred";
    } catch (const Tavrin::Exceptions::InvalidParameter& e) {
      EXPECT_THAT(e.to_string_no_id(), HasSubstr(std::string("The signal ") + name + " cannot be deferred"));
    }
    // A refused name must leave no entry behind.
    EXPECT_FALSE(d.defers(name));
  }
  // Fixes the size of the list, so adding or removing a name has to be matched here.
  EXPECT_EQ(Defer::NORMALLY_DEFERRED_SIGNALS().size(), 8u);
  for (const auto& name : Defer::NORMALLY_DEFERRED_SIGNALS())
    EXPECT_TRUE(Tavrin::Signal::signal_number(name)) << name;
}

TEST(SignalDefer, NestedDeferralsRecordInTheInnerOneAndHandBack) {
  Defer outer({.signals = {"USR1"}});
  {
    Defer inner({.signals = {"USR1"}});
    ::raise(SIGUSR1);
    EXPECT_THAT(inner.get_deferred(), ElementsAre("USR1"));
  }
  ::raise(SIGUSR1);
  // One entry, not two: what the inner deferral recorded is not passed on to the outer one.
  EXPECT_THAT(outer.get_deferred(), ElementsAre("USR1"));
}

TEST(SignalDefer, DeferralsEndedInAnyOrderHandTheSignalBack) {
  // Several deferrals of TERM, ended in the order given, by destruction or by restoring. Until the
  // last has ended the signal stays deferred and the innermost deferral still running records it;
  // then the original disposition is back and the signal ends the process.
  struct Case {
    std::vector<int> end_order;  // indexes, 0 the outermost
    bool by_restore;
    bool raise_between;
  };
  // Order 1, 0, 2 traced: after 1 ends, deferral 2 records TERM; after 0 ends, 2 records it again;
  // after 2 ends, nothing defers and TERM kills. In order 0, 2, 1 the recording moves from 2 to 1
  // once 2 has ended.
  const Case cases[] = {
      {{0, 1}, false, false},
      {{0, 1}, true, false},
      {{1, 0, 2}, false, true},
      {{0, 2, 1}, true, true},
  };
  for (const auto& c : cases) {
    int st = in_child([&c] {
      Tavrin::Test::CaptureFd err(2);
      ::signal(SIGTERM, SIG_DFL);
      std::vector<std::unique_ptr<Defer>> d;
      std::vector<std::size_t> recorded(c.end_order.size(), 0);
      for (std::size_t i = 0; i < c.end_order.size(); ++i)
        d.push_back(std::make_unique<Defer>(Defer::Options{.signals = {"TERM"}, .context = "the test"}));
      for (std::size_t k = 0; k < c.end_order.size(); ++k) {
        auto& ended = d[static_cast<std::size_t>(c.end_order[k])];
        // The object is destroyed right after restoring, so the destructor also has to cope with
        // handlers that were already handed back.
        if (c.by_restore) ended->restore_original_signal_handlers();
        ended.reset();
        if (!c.raise_between || k + 1 == c.end_order.size()) continue;
        // Checked before raising: if the deferral were lost, TERM would kill the child here, and
        // that would look just like the expected end.
        if (disposition(SIGTERM) == SIG_DFL) return 1;
        ::raise(SIGTERM);
        // Walks down to the highest index still alive. One always exists, since the line above
        // skips this part after the last deferral has ended.
        std::size_t innermost = d.size();
        while (!d[innermost - 1]) --innermost;
        if (d[innermost - 1]->get_deferred().size() != ++recorded[innermost - 1]) return 2;
      }
      ::raise(SIGTERM);
      // Reached only if the final TERM did not end the process.
      return 3;
    });
    std::string order;
    for (int i : c.end_order) order += std::to_string(i);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM)
        << "order " << order << (c.by_restore ? " restored" : " destroyed") << ": status " << st;
  }
}

TEST(SignalDefer, ATerminationRequestFromOutsideIsDeliveredAfterTheSection) {
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    Tavrin::Test::CaptureFd err(2);
    ::signal(SIGTERM, SIG_DFL);
    Defer d({.signals = Defer::NORMALLY_DEFERRED_SIGNALS(), .context = "a critical write"});
    char c = 'r';
    // Sent only once the deferral is in place; a TERM arriving earlier would kill the child before
    // the section began.
    if (::write(ready[1], &c, 1) != 1) _exit(1);
    // Polls for about five seconds at most, so a signal that never arrives gives 'n' instead of an
    // endless wait.
    for (int i = 0; i < 5000 && d._last_deferral_list_index() < 0; ++i) ::usleep(1000);
    // Still alive after the request: the section completes.
    c = d.get_deferred() == std::vector<std::string>{"TERM"} ? 'y' : 'n';
    if (::write(done[1], &c, 1) != 1) _exit(1);
    // The names are taken before restoring and TERM is sent again after it. While still deferred,
    // the new signal would only be recorded once more; with the default back, it ends the process.
    auto arrived = d.get_deferred();
    d.restore_original_signal_handlers();
    for (const auto& name : arrived)
      if (name == "TERM") ::kill(::getpid(), SIGTERM);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(pid, SIGTERM);
  ASSERT_EQ(::read(done[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  int st = 0;
  ::waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(WTERMSIG(st), SIGTERM);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
