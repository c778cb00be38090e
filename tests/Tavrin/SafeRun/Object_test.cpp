/*
 * Runs small programs through Object and compares the captured text, exit status, exception and
 * state of the child. The constructor does the whole run, so the accessors read a finished result
 * and the child is already reaped. The parameterised tests pick the start path through a setting
 * held by the fixture, and the privilege test leaves that setting alone. Tests of failures and
 * repeated runs compare the number of open descriptors before and after to find leaks.
 */
#include "Tavrin/SafeRun/Object.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "Tavrin/AccessIds/ReducedPrivileges.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/SafeRun/Spawn.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/Tavrin/SafeRun/Helpers.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"
#include "tests/support/Wait.hpp"

using Tavrin::SafeRun::Object;
using Tavrin::SafeRun::Options;
using Tavrin::Test::open_fd_count;
using Tavrin::Test::reaped;
namespace X = Tavrin::Exceptions;

namespace {

Options sh(const std::string& script) {
  return Options{.program = "/bin/sh", .args = {"-c", script}};
}

// Every test runs on both start paths: the spawner and the fork.
class SafeRunObject : public ::testing::TestWithParam<bool> {
 protected:
  // True selects the spawner. The override is a member because a local variable in the constructor
  // would end before the test body starts.
  SafeRunObject() : fast_(Tavrin::SafeRun::Spawn::settings.available, GetParam()) {}
  Tavrin::Local<bool> fast_;
};

// The names replace the plain index, so a failure reads as .../Spawn or .../Fork.
INSTANTIATE_TEST_SUITE_P(Paths, SafeRunObject, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Spawn" : "Fork"; });

}  // namespace

TEST_P(SafeRunObject, CapturesOutputErrorAndExitCode) {
  Object run(sh("echo out; echo err >&2; printf 'no newline'; exit 3"));
  EXPECT_EQ(run.stdout_(), "out\nno newline");
  EXPECT_EQ(run.stderr_(), "err\n");
  // This is the raw wait status, with the exit code in the high byte: 3 << 8 is 768, from which
  // error_code() gives 3.
  EXPECT_EQ(run.CHILD_ERROR(), 3 << 8);
  EXPECT_EQ(run.error_code(), 3);
  EXPECT_EQ(run.exec_failed(), 0);
  EXPECT_FALSE(run.timed_out());
  EXPECT_GT(run.child_pid(), 0);
  EXPECT_TRUE(reaped(run.child_pid()));
  EXPECT_EQ(run.program(), "/bin/sh");
  auto e = run.to_exception();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->isa("ProcessFailed::Error"));
  EXPECT_EQ(e->get("stdout").as_bytes(), "out\nno newline");
  EXPECT_EQ(e->get("stderr").as_bytes(), "err\n");
  // The plain constructor above reported exit code 3 without throwing; new_or_die turns a non-zero
  // exit into the exception.
  EXPECT_THROW(Object::new_or_die(sh("exit 1")), X::ProcessFailed::Error);
  EXPECT_EQ(Object::new_or_die(sh("echo ok")).stdout_(), "ok\n");
  auto autopsy = *run.autopsy();
  // Program and arguments appear joined by spaces, without quotes, so the start of the script
  // follows -c directly.
  EXPECT_NE(autopsy.find("/bin/sh -c echo out"), std::string::npos) << autopsy;
  EXPECT_NE(autopsy.find(std::to_string(run.child_pid())), std::string::npos) << autopsy;
}

TEST_P(SafeRunObject, MergedStreamAndForwardedDescriptors) {
  std::ostringstream both;
  Object merged({.program = "/bin/sh",
                 .args = {"-c", "echo a; echo b >&2; echo c"},
                 .stdout_ = &both,
                 .stderr_ = &both});
  // The order a, b, c can only be relied on when both outputs go through one pipe; two pipes would
  // keep no order between them.
  EXPECT_EQ(both.str(), "a\nb\nc\n");
  // Forwarded output is not kept, and asking for it raises instead of giving an empty text that
  // could pass for a silent program.
  EXPECT_THROW(merged.stdout_r(), X::Generic);
  EXPECT_THROW(merged.stderr_r(), X::Generic);

  // Straight to descriptors: nothing is captured and nothing read.
  Tavrin::Test::TempDir dir;
  int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // Both outputs share one open file and so one offset, which is why the second line lands after
  // the first instead of over it.
  Object direct({.program = "/bin/sh",
                 .args = {"-c", "echo to-file; echo err-file >&2"},
                 .stdout_ = fd,
                 .stderr_ = fd});
  ::close(fd);
  EXPECT_EQ(Tavrin::Test::read_file(dir / "out"), "to-file\nerr-file\n");
  EXPECT_THROW(direct.stdout_(), X::Generic);
  EXPECT_EQ(direct.CHILD_ERROR(), 0);

  // In-memory handles are served through the pipe; an OS handle is given to the child.
  auto mem = std::make_shared<std::string>();
  Tavrin::Handle memfh = Tavrin::Handle::memory(mem);
  Object in_memory(
      {.program = "/bin/sh", .args = {"-c", "echo one; echo two >&2"}, .stdout_ = &memfh, .stderr_ = &memfh});
  EXPECT_EQ(*mem, "one\ntwo\n");
  EXPECT_THROW(in_memory.stdout_r(), X::Generic);
  Tavrin::Handle osfh(::open((dir / "os").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), dir / "os");
  Object os_handle({.program = "/bin/echo", .args = {"os handle"}, .stdout_ = &osfh});
  osfh.close();
  EXPECT_EQ(Tavrin::Test::read_file(dir / "os"), "os handle\n");
  // The error output was not forwarded, so it is captured and merely empty; no exception here.
  EXPECT_EQ(os_handle.stderr_(), "");

  // A stream for the output, captured error.
  std::ostringstream out;
  Object fwd({.program = "/bin/sh", .args = {"-c", "echo fwd; echo cap >&2"}, .stdout_ = &out});
  EXPECT_EQ(out.str(), "fwd\n");
  EXPECT_EQ(fwd.stderr_(), "cap\n");
}

TEST_P(SafeRunObject, EveryKindOfInput) {
  // The odd 7 bytes make 3145735 in all, so the last block is a short one.
  std::string big(3 * 1024 * 1024 + 7, 'i');
  // Marks the start of each 4096-byte block with a letter that changes from block to block, so
  // that neighbouring blocks that change places are noticed.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + (i / 4096) % 26);
  // The child echoes its input while it reads it: more than a pipe holds in both directions.
  Object held({.program = "/bin/cat", .stdin_ = &big});
  EXPECT_EQ(held.stdout_().size(), big.size());
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts of 3 MiB on a failure.
  EXPECT_TRUE(held.stdout_() == big);

  EXPECT_EQ(Object({.program = "/bin/cat", .stdin_ = std::string("text")}).stdout_(), "text");
  std::istringstream stream(big);
  EXPECT_TRUE(Object({.program = "/bin/cat", .stdin_ = &stream}).stdout_() == big);
  // The function does not close the descriptor. cat ends only at end of file, so the run has to
  // close the write end once the function returns.
  Tavrin::SafeRun::InputFunction fn = [](int fd) { ASSERT_EQ(::write(fd, "from fn", 7), 7); };
  EXPECT_EQ(Object({.program = "/bin/cat", .stdin_ = fn}).stdout_(), "from fn");

  Tavrin::Test::TempDir dir;
  Tavrin::Test::write_file(dir / "in", "from file");
  int fd = ::open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(Object({.program = "/bin/cat", .stdin_ = fd}).stdout_(), "from file");
  ::close(fd);

  Tavrin::Handle memin = Tavrin::Handle::memory(std::make_shared<std::string>(big), "(input)", false, false);
  EXPECT_TRUE(Object({.program = "/bin/cat", .stdin_ = &memin}).stdout_() == big);

  // No input and an empty text both read the null device.
  for (Tavrin::SafeRun::Input none : {Tavrin::SafeRun::Input{}, Tavrin::SafeRun::Input{std::string()}}) {
    // readlink inherits descriptor 0 and prints what it refers to; an empty pipe would show as a
    // pipe, not as /dev/null. cat then ends at once.
    Object r({.program = "/bin/sh", .args = {"-c", "readlink /proc/self/fd/0; cat"}, .stdin_ = none});
    EXPECT_EQ(r.stdout_(), "/dev/null\n");
  }
}

TEST_P(SafeRunObject, TimeoutsKillTheWholeChildAndReapIt) {
  int before = open_fd_count();
  // The expect field is the time-out that must fire. In the second case steady output does not put
  // off the overall limit of 1; in the third the silence limit of 0.5 fires long before 3600. A
  // read_timeout of 0 sets no such limit.
  struct Case {
    const char* script;
    double timeout, read_timeout, expect;
  };
  // The child and its background grandchild, which holds the output open, would run for an hour:
  // only the time-out's kill of the whole group ends the run within the test's own time-out.
  const Case cases[] = {
      {"echo $!; sleep 3600", 1, 0, 1},
      {"echo started; while :; do sleep 0.1; echo . >&2; done", 1, 0, 1},
      {"echo quiet; sleep 3600", 3600, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    double start = Tavrin::monotonic_seconds();
    // The shell prints the pid of its background sleep first, so the first line of the captured
    // output names the grandchild; atoi below stops at the line's end.
    Object run({.program = "/bin/sh",
                .args = {"-c", std::string("sleep 3600 & echo $!; ") + c.script},
                .timeout = c.timeout,
                .read_timeout = c.read_timeout});
    double took = Tavrin::monotonic_seconds() - start;
    // The result is the length of the time-out that fired, not a plain flag: 1, 1 and 0.5 for the
    // three cases.
    EXPECT_EQ(run.timed_out(), c.expect);
    // Only a lower bound is checked, since a busy machine may take longer; the third case must
    // last at least 0.45.
    EXPECT_GE(took, c.expect - 0.05) << "no time-out fires early";
    EXPECT_TRUE(reaped(run.child_pid()));
    EXPECT_EQ(run.signal_code(), SIGTERM);
    // The background grandchild went with its group.
    pid_t grandchild = std::atoi(run.stdout_().c_str());
    ASSERT_GT(grandchild, 0);
    // The grandchild is not a child of this process, so waitpid cannot tell about it. Its state is
    // polled instead, as a signalled process may take a moment to go.
    if (!Tavrin::Test::wait_until([&] { return Tavrin::Test::process_ended(grandchild); })) {
      ::kill(grandchild, SIGKILL);
      ADD_FAILURE() << "the grandchild outlived the time-out";
    }
    auto e = run.to_exception();
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isa("ProcessFailed::Timeout"));
    EXPECT_EQ(e->get("pid").as_int(), run.child_pid());
    EXPECT_EQ(Tavrin::to_number(e->get("timeout")), c.expect);
    EXPECT_NE(run.autopsy()->find("time-out"), std::string::npos);
  }
  EXPECT_EQ(open_fd_count(), before);
}

TEST_P(SafeRunObject, ExecFailureIsExitCodeTwoWithTheReason) {
  // The bare name goes through the PATH search and the absolute one does not; both must end in the
  // same report.
  for (std::string prog : {"no-such-program-tavrin", "/nonexistent/program"}) {
    SCOPED_TRACE(prog);
    Object run({.program = prog, .args = {"x"}});
    // Exit code 2 in the high byte of the wait status: 2 << 8 is 512.
    EXPECT_EQ(run.CHILD_ERROR(), 512);
    EXPECT_EQ(run.error_code(), 2);
    EXPECT_EQ(run.error_name(), "ENOENT");
    EXPECT_EQ(run.exec_failed(), 1);
    EXPECT_NE(run.stderr_().find("exec(" + prog + ") failed: No such file or directory"), std::string::npos)
        << run.stderr_();
  }
  // The spawner cannot tell a program's own 127 from a failed exec; the fork path can.
  Object own127(sh("exit 127"));
  EXPECT_EQ(own127.error_code(), GetParam() ? 2 : 127);
  EXPECT_EQ(own127.exec_failed(), GetParam() ? 1 : 0);
  // A child that merely exits with 2 did not fail to execute.
  EXPECT_EQ(Object(sh("echo failed >&2; exit 2")).exec_failed(), 0);
}

TEST_P(SafeRunObject, ABareNameNeverRunsFromTheWorkingFolder) {
  namespace TT = Tavrin::Test;
  TT::TempDir dir;
  // The file is made executable, so nothing but the search for the name keeps it from running.
  TT::write_file(dir / TT::kPlanted, "#!/bin/sh\necho planted\n", 0755);
  // An empty PATH element traditionally means the working folder and "." names it outright, so
  // both values would find the planted program in an ordinary search.
  for (const char* path : {"", ".:/nonexistent"}) {
    SCOPED_TRACE(path);
    TT::WorkingFolderAndPath here(dir.path(), path);
    Object run({.program = TT::kPlanted});
    EXPECT_EQ(run.stdout_(), "");
    EXPECT_EQ(run.exec_failed(), 1);
  }
}

TEST_P(SafeRunObject, BadOptionsRaiseBeforeAnythingStarts) {
  int before = open_fd_count();
  EXPECT_THROW(Object({.program = ""}), X::InvalidParameter);
  // The program option is one file name and is not split at spaces; arguments belong in args.
  EXPECT_THROW(Object({.program = "ls -l /"}), X::IO::FileNotFound);
  // The length is given because a string built from the literal alone would stop at the zero byte.
  // Programs receive C strings, so such an argument would reach them cut to "b".
  EXPECT_THROW(Object({.program = "/bin/echo", .args = {"a", std::string("b\0c", 3)}}), X::InvalidParameter);
  EXPECT_THROW(Object({.program = "/bin/echo", .stdout_ = -3}), X::InvalidParameter);
  EXPECT_THROW(Object({.program = "/bin/echo", .stdin_ = -1}), X::InvalidParameter);
  // The typed pointer selects the stream form of the option, which a bare nullptr would not do.
  std::ostream* none = nullptr;
  EXPECT_THROW(Object({.program = "/bin/echo", .stderr_ = none}), X::InvalidParameter);
  EXPECT_EQ(open_fd_count(), before);
}

TEST_P(SafeRunObject, FeedingFailureKillsAndReapsTheChild) {
  int before = open_fd_count();
  // Far more than a pipe holds, so the feeding cannot finish before the child has closed its
  // standard input.
  std::string big(4 * 1024 * 1024, 'x');
  // A constructor that throws leaves no Object to ask, so the pid is taken from the after_fork
  // hook.
  pid_t pid = 0;
  try {
    // A child that would sleep for an hour: the run ends only by killing it.
    Object run({.program = "/bin/sh",
                .args = {"-c", "exec 0<&-; exec sleep 3600"},
                .stdin_ = &big,
                .after_fork = [&](pid_t p) { pid = p; }});
    FAIL() << "no write error";
  } catch (const X::IO::WriteError& e) {
    // The error can arrive here only if SIGPIPE does not act by default during the write, as the
    // signal would end the test process. It also needs the parent's own copy of the read end
    // closed, or the pipe would still have a reader.
    EXPECT_EQ(e.error_name(), "EPIPE");
    EXPECT_GT(Tavrin::to_number(e.get("length")), 0);
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(reaped(pid));

  Tavrin::SafeRun::InputFunction failing = [](int) { throw std::runtime_error("input source broke"); };
  // Reset so that the check below notices a hook that did not run, instead of testing the pid of
  // the previous child.
  pid = 0;
  EXPECT_THROW(Object({.program = "/bin/sleep",
                       .args = {"30"},
                       .stdin_ = failing,
                       .after_fork = [&](pid_t p) { pid = p; }}),
               std::runtime_error);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(reaped(pid));

  // A parent hook that fails leaves no child behind either.
  pid = 0;
  auto throwing_hook = [&](pid_t p) {
    // Recorded before the throw, or the test could not check what became of the child.
    pid = p;
    throw std::runtime_error("hook failed");
  };
  EXPECT_THROW(Object({.program = "/bin/sleep", .args = {"30"}, .after_fork = throwing_hook}),
               std::runtime_error);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(reaped(pid));
  EXPECT_EQ(open_fd_count(), before);
}

TEST_P(SafeRunObject, ChildEnvironmentIsCleaned) {
  ::setenv("REMOTE_PASSWORD", "hunter2", 1);
  ::setenv("HTTP_COOKIE", "session=abc", 1);
  ::setenv("SESSION_TEMP_PASS", "tmp", 1);
  ::setenv("LANG", "C", 1);
  ::unsetenv("TMP");
  Object run({.program = "/usr/bin/env", .user = "alice", .homedir = "/home/alice"});
  const std::string& env = run.stdout_();
  EXPECT_EQ(env.find("hunter2"), std::string::npos);
  EXPECT_EQ(env.find("HTTP_COOKIE"), std::string::npos);
  EXPECT_EQ(env.find("SESSION_TEMP_PASS"), std::string::npos);
  // An ordinary variable passes through, so the cleaning takes out chosen names and not the whole
  // environment.
  EXPECT_NE(env.find("LANG=C\n"), std::string::npos);
  if (GetParam()) {
    // A count of one shows that the new HOME replaced the inherited one and was not added beside
    // it.
    EXPECT_EQ(Tavrin::Test::count_of(env, "HOME="), 1u);
    EXPECT_NE(env.find("HOME=/home/alice\n"), std::string::npos) << env;
    EXPECT_NE(env.find("USER=alice\n"), std::string::npos);
  }
  // TMP was unset in the parent, so the value can only come from the run, which adds /tmp to
  // homedir. This holds on both start paths.
  EXPECT_NE(env.find("TMP=/home/alice/tmp\n"), std::string::npos) << env;
  EXPECT_NE(env.find("TEMP=/home/alice/tmp\n"), std::string::npos);
  // The caller may ask for the environment as it is.
  Object kept({.program = "/usr/bin/env", .keep_env = true});
  EXPECT_NE(kept.stdout_().find("REMOTE_PASSWORD=hunter2"), std::string::npos);
  // The environment belongs to the whole test process, so later tests would otherwise inherit
  // these names.
  for (const char* n : {"REMOTE_PASSWORD", "HTTP_COOKIE", "SESSION_TEMP_PASS"}) ::unsetenv(n);
}

TEST_P(SafeRunObject, HundredShortRunsLeakNothing) {
  // The first run may set up things that stay open for good; doing it before the count keeps them
  // from looking like a leak.
  Object warm({.program = "/bin/true"});
  int before = open_fd_count();
  for (int i = 0; i < 100; ++i) {
    Object run({.program = "/bin/cat", .stdin_ = std::string("x")});
    ASSERT_EQ(run.CHILD_ERROR(), 0);
    ASSERT_EQ(run.stdout_(), "x");
    ASSERT_TRUE(reaped(run.child_pid()));
  }
  EXPECT_EQ(open_fd_count(), before);
}

TEST(SafeRunObjectPrivileges, ReducedParentDropsTheChildForGood) {
  if (!Tavrin::Test::can_drop_privileges()) GTEST_SKIP() << "needs root";
  int marker[2];
  // The pipe carries the hook's findings back from the child. Close-on-exec does not hinder it, as
  // the hook writes before the exec, and the program itself never sees the descriptors.
  ASSERT_EQ(::pipe2(marker, O_CLOEXEC), 0);
  std::string status;
  {
    // Reduced ids apply to the parent only within this block, which is why the status text is
    // copied to a variable outside it.
    Tavrin::AccessIds::ReducedPrivileges::Guard reduced(Tavrin::Test::kUnprivilegedUid,
                                                        Tavrin::Test::kUnprivilegedGid);
    Object run({.program = "/bin/grep",
                .args = {"-E", "^(Uid|Gid|Groups):", "/proc/self/status"},
                .before_exec = [&] {
                  // Tries to become root again from inside the child. If the drop had left a saved
                  // id of 0, one of these calls would succeed and the marker would read
                  // "regained".
                  std::string m = ::setuid(0) == 0 || ::seteuid(0) == 0 ? "regained" : "locked";
                  // A process whose session id equals its own pid leads a session of its own,
                  // apart from that of the parent.
                  m += ::getsid(0) == ::getpid() ? " session" : " no-session";
                  (void)!::write(marker[1], m.data(), m.size());
                }});
    status = run.stdout_();
    EXPECT_EQ(run.CHILD_ERROR(), 0) << run.stderr_();
  }
  EXPECT_EQ(::geteuid(), 0u) << "the parent's privileges came back";
  ::close(marker[1]);
  char buf[64] = {};
  // The write end was closed above, so if the hook wrote nothing this read returns 0 and fails the
  // test instead of waiting forever.
  ASSERT_GT(::read(marker[0], buf, sizeof buf - 1), 0);
  ::close(marker[0]);
  EXPECT_EQ(std::string(buf), "locked session");
  // The four numbers are the real, effective, saved and file system ids. All must be the
  // unprivileged one, since a temporary drop would change the effective id and keep another to
  // return to.
  EXPECT_NE(status.find("Uid:\t65534\t65534\t65534\t65534"), std::string::npos) << status;
  EXPECT_NE(status.find("Gid:\t65534\t65534\t65534\t65534"), std::string::npos) << status;
  EXPECT_NE(status.find("Groups:\t65534"), std::string::npos) << status;
}
