/*
 * Exercises the raising wrappers around system calls, and the Handle type they fill and act on,
 * against real files, pipes, child processes and in-memory strings. The usual path is that open
 * fills a Handle, reads and writes go through it, and close ends it; a failure comes out as a
 * typed exception whose fields and error number are then checked. Signal handlers, settings, the
 * selected output and the load state of wrappers belong to the whole process, so tests that change
 * them put them back, and the loading test resets the state first.
 */
#include "Tavrin/Autodie.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "tests/Tavrin/SafeRun/Helpers.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"
#include "tests/support/Wait.hpp"

namespace AD = Tavrin::Autodie;
namespace X = Tavrin::Exceptions;
using std::string;
using Tavrin::Handle;
using namespace std::string_literals;

namespace {

// Runs fn, expects it to raise the exception type E, and gives the exception.
template <class E>
E expect_raise(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception: " << e.what();
    // A wrong exception type is recorded and rethrown, so the test body stops instead of checking
    // fields of an exception it never got.
    throw;
  }
  ADD_FAILURE() << "nothing was raised";
  return E();
}

TEST(Handle, OwnsMovesBorrowsAndReleases) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  {
    Handle a(p[0], "r");
    // The move leaves a without a descriptor, so p[0] is closed once, by b at the end of the
    // block.
    Handle b = std::move(a);
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(b.fd(), p[0]);
    EXPECT_EQ(b.path(), "r");
  }
  EXPECT_EQ(fcntl(p[0], F_GETFD), -1) << "the moved-to handle closed its descriptor";
  {
    Handle w = Handle::borrow(p[1], "w");
    EXPECT_TRUE(w.close());
  }
  EXPECT_NE(fcntl(p[1], F_GETFD), -1) << "a borrowed descriptor stays open";
  Handle w(p[1], "w");
  // release gives up ownership: w no longer closes the descriptor, so the caller has to, here with
  // ::close.
  int fd = w.release();
  EXPECT_FALSE(w.is_open());
  EXPECT_EQ(::close(fd), 0);
}

TEST(Handle, MoveAssignmentClosesTheOldDescriptor) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  Handle a(p[0], "a");
  a = Handle(p[1], "b");
  EXPECT_EQ(fcntl(p[0], F_GETFD), -1);
  EXPECT_EQ(a.fd(), p[1]);
}

class AutodieTest : public ::testing::Test {
 protected:
  Tavrin::Test::TempDir dir;
  string file = dir / "file";
  void SetUp() override { Tavrin::Test::write_file(file, "0123456789"); }
};

TEST_F(AutodieTest, OpenModesReadWriteAppendAndCloseOnExec) {
  Handle fh;
  EXPECT_EQ(AD::open(fh, "<:raw", file), 1);
  EXPECT_NE(fcntl(fh.fd(), F_GETFD) & FD_CLOEXEC, 0);
  string buf;
  EXPECT_EQ(AD::read(fh, buf, 4), 4u);
  EXPECT_EQ(buf, "0123");
  // The fourth argument is the offset in buf to store at: 4 keeps "0123", and the 6 bytes left in
  // the file follow it, though 100 were asked for.
  EXPECT_EQ(AD::read(fh, buf, 100, 4), 6u);
  EXPECT_EQ(buf, "0123456789");
  EXPECT_EQ(AD::read(fh, buf, 10), 0u);
  EXPECT_EQ(buf, "");
  AD::close(fh);

  AD::open(fh, ">>", file);
  AD::print(fh, {"ab", "cd"});
  AD::close(fh);
  EXPECT_EQ(Tavrin::Test::read_file(file), "0123456789abcd");

  AD::open(fh, "+<", file);
  // The file is 14 bytes long by now, so -2 from the end is position 12. "XY" replaces "cd", then
  // the cut to 5 leaves "01234".
  EXPECT_EQ(AD::seek(fh, -2, SEEK_END), 12);
  AD::syswrite(fh, "XY");
  AD::truncate(fh, 5);
  AD::close(fh);
  EXPECT_EQ(Tavrin::Test::read_file(file), "01234");

  AD::open(fh, ">", file);
  AD::close(fh);
  EXPECT_EQ(Tavrin::Test::read_file(file), "");
}

TEST_F(AutodieTest, OpenFailureCarriesModePathAndErrno) {
  Handle fh;
  auto e = expect_raise<X::IO::FileOpenError>([&] { AD::open(fh, "<", dir / "missing"); });
  EXPECT_EQ(e.error_number(), ENOENT);
  EXPECT_EQ(Tavrin::to_text(e.get("path")), dir / "missing");
  EXPECT_EQ(Tavrin::to_text(e.get("mode")), "<");
  EXPECT_EQ(Tavrin::to_text(e.get("IMMUTABLE")), "0");
  EXPECT_FALSE(fh.is_open());

  expect_raise<X::Generic>([&] { AD::open(fh, "", file); });
  expect_raise<X::Generic>([&] { AD::open(fh, "<>", file); });
  expect_raise<X::Generic>([&] { AD::open(fh, "<"); });
}

TEST_F(AutodieTest, NulInAPathFailsAsMissingAndTouchesNothing) {
  string with_nul = file + "\0x"s;  // the kernel would act on `file` itself
  Handle fh;
  auto e = expect_raise<X::IO::FileOpenError>([&] { AD::open(fh, ">", with_nul); });
  EXPECT_EQ(e.error_number(), ENOENT);
  EXPECT_EQ(expect_raise<X::IO::StatError>([&] { AD::stat(with_nul); }).error_number(), ENOENT);
  EXPECT_EQ(expect_raise<X::IO::RenameError>([&] { AD::rename(with_nul, dir / "new"); }).error_number(),
            ENOENT);
  EXPECT_EQ(expect_raise<X::IO::RenameError>([&] { AD::rename(file, dir / "new\0"s); }).error_number(),
            ENOENT);
  EXPECT_EQ(expect_raise<X::IO::LinkError>([&] { AD::link(file, dir / "l\0"s); }).error_number(), ENOENT);
  EXPECT_EQ(expect_raise<X::IO::ChmodError>([&] { AD::chmod(0, with_nul); }).error_number(), ENOENT);
  EXPECT_EQ(expect_raise<X::IO::TruncateError>([&] { AD::truncate(with_nul, 0); }).error_number(), ENOENT);
  EXPECT_FALSE(AD::exists(with_nul));
  EXPECT_FALSE(AD::unlink_if_exists(with_nul));
  // Plain reads confirm that no call got through to the name before the NUL: open with ">" would
  // have emptied the file, chmod would have left mode 0, and rename would have made "new".
  EXPECT_EQ(Tavrin::Test::read_file(file), "0123456789");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_NE(::access((dir / "new").c_str(), F_OK), 0);
}

TEST_F(AutodieTest, CallersErrnoSurvivesSuccessAndFailure) {
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"open ok",
       [&] {
         Handle h;
         AD::open(h, "<", file);
       }},
      {"open fails",
       [&] {
         Handle h;
         AD::open(h, "<", dir / "no");
       }},
      {"stat fails", [&] { AD::stat(dir / "no"); }},
      {"exists", [&] { AD::exists(dir / "no"); }},
      {"rename fails", [&] { AD::rename(dir / "no", dir / "no2"); }},
      {"unlink missing", [&] { AD::unlink_if_exists(dir / "no"); }},
      {"link fails", [&] { AD::link(file, file); }},
      {"close twice",
       [&] {
         Handle h;
         AD::open(h, "<", file);
         AD::close(h);
         AD::close(h);
       }},
  };
  for (const auto& [name, call] : calls) {
    // EDOM is a marker: a raised exception must carry a different number, while errno itself must
    // still hold EDOM afterwards, whether the call raised or not.
    errno = EDOM;
    try {
      call();
    } catch (const Tavrin::Exception& e) {
      EXPECT_NE(e.error_number(), EDOM) << name;
    }
    EXPECT_EQ(errno, EDOM) << name;
  }
}

TEST_F(AutodieTest, ExistsAndStat) {
  EXPECT_TRUE(AD::exists(file));
  EXPECT_FALSE(AD::exists(dir / "missing"));
  // The relative link points at a name that does not exist, so exists, which follows links, says
  // false while exists_nofollow sees the link itself.
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  EXPECT_FALSE(AD::exists(dir / "dangling"));
  EXPECT_TRUE(AD::exists_nofollow(dir / "dangling"));
  EXPECT_EQ(AD::stat(file).st_size, 10);
  EXPECT_TRUE(S_ISLNK(AD::lstat(dir / "dangling").st_mode));

  auto e = expect_raise<X::IO::StatError>([&] { AD::stat(dir / "missing"); });
  EXPECT_EQ(Tavrin::to_text(e.get("path")), dir / "missing");
  Handle fh;
  AD::open(fh, "<", file);
  EXPECT_EQ(AD::stat(fh).st_size, 10);
  fh.close();
  auto closed = expect_raise<X::IO::StatError>([&] { AD::stat(fh); });
  EXPECT_EQ(closed.error_number(), EBADF);
  EXPECT_TRUE(closed.get("path").is_undef());

  // While STARTING_UP is true, exists raises even for a file that is there, but exists_nofollow
  // still answers. The Local puts the setting back when the test ends.
  Tavrin::Local starting(AD::settings.STARTING_UP, true);
  expect_raise<X::IO::StatError>([&] { AD::exists(file); });
  EXPECT_TRUE(AD::exists_nofollow(file));
}

TEST_F(AutodieTest, ExistsBehindAnUnsearchableFolderRaises) {
  if (!Tavrin::Test::can_drop_privileges()) GTEST_SKIP() << "needs root to drop to another user";
  Tavrin::Test::make_dirs(dir / "locked", 0700);
  Tavrin::Test::write_file(dir / "locked/f", "x");
  // The outer folder is opened to other users so that the refusal can only come from "locked".
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // The result is 0 if exists raised with EACCES, 2 if it raised with another number, and 1 if it
  // returned an answer, which would pass off a hidden file as known.
  int rc = Tavrin::Test::run_as_user([&] {
    try {
      AD::exists(dir / "locked/f");
    } catch (const X::IO::StatError& e) {
      return e.error_number() == EACCES ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(AutodieTest, RenameLinkUnlinkChmod) {
  AD::link(file, dir / "hard");
  auto e = expect_raise<X::IO::LinkError>([&] { AD::link(file, dir / "hard"); });
  EXPECT_EQ(e.error_number(), EEXIST);
  EXPECT_EQ(Tavrin::to_text(e.get("destination")), dir / "hard");
  AD::rename(dir / "hard", dir / "moved");
  EXPECT_EQ(Tavrin::Test::read_file(dir / "moved"), "0123456789");
  EXPECT_EQ(expect_raise<X::IO::RenameError>([&] { AD::rename(dir / "hard", dir / "x"); }).error_number(),
            ENOENT);
  EXPECT_TRUE(AD::unlink_if_exists(dir / "moved"));
  EXPECT_FALSE(AD::unlink_if_exists(dir / "moved"));
  Tavrin::Test::make_dirs(dir / "sub");
  EXPECT_EQ(expect_raise<X::IO::UnlinkError>([&] { AD::unlink_if_exists(dir / "sub"); }).error_number(),
            EISDIR);
  AD::chmod(0600, file);
  EXPECT_EQ(AD::stat(file).st_mode & 07777, 0600u);
  Handle fh;
  AD::open(fh, "<", file);
  AD::chmod(0640, fh);
  EXPECT_EQ(AD::stat(file).st_mode & 07777, 0640u);
}

TEST_F(AutodieTest, FcntlSeekCloseErrors) {
  Handle fh;
  AD::open(fh, "<", file);
  int fl = AD::fcntl(fh, F_GETFL);
  EXPECT_EQ(fl & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(expect_raise<X::IO::FcntlError>([&] { AD::fcntl(fh, 99999); }).error_number(), EINVAL);
  auto s = expect_raise<X::IO::FileSeekError>([&] { AD::seek(fh, -5, SEEK_SET); });
  EXPECT_EQ(s.error_number(), EINVAL);
  EXPECT_EQ(Tavrin::to_text(s.get("position")), "-5");
  // The second argument is a label that becomes the exception's path when close raises.
  AD::close(fh, "the file");
  auto c = expect_raise<X::IO::CloseError>([&] { AD::close(fh, "the file"); });
  EXPECT_EQ(c.error_number(), EBADF);
  EXPECT_EQ(Tavrin::to_text(c.get("path")), "the file");
}

TEST(AutodieWrite, PrintToAFullDeviceRaisesWithTheLength) {
  Handle fh;
  AD::open(fh, ">", "/dev/full");
  // /dev/full fails each write with ENOSPC. The reported length is that of all pieces together, 3
  // + 2 = 5.
  auto e = expect_raise<X::IO::WriteError>([&] { AD::print(fh, {"abc", "de"}); });
  EXPECT_EQ(e.error_number(), ENOSPC);
  EXPECT_EQ(Tavrin::to_text(e.get("length")), "5");
  // A negative offset counts from the end: -4 in 6 bytes starts at index 2, which leaves 4 bytes,
  // so the asked length of 10 is cut to 4.
  auto w = expect_raise<X::IO::WriteError>([&] { AD::syswrite_sigguard(fh, "abcdef", 10, -4); });
  EXPECT_EQ(Tavrin::to_text(w.get("length")), "4");
  auto w2 = expect_raise<X::IO::WriteError>([&] { AD::syswrite_sigguard(fh, "abcdef", 2, 1); });
  EXPECT_EQ(Tavrin::to_text(w2.get("length")), "2");
}

TEST(AutodieWrite, SyswriteOffsetsAndLengths) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  Handle r(p[0], "r"), w(p[1], "w");
  // Offset 1 with length 2 sends "bc"; without a length, offset -2 sends the rest, "ef".
  EXPECT_EQ(AD::syswrite(w, "abcdef", 2, 1), 2u);
  EXPECT_EQ(AD::syswrite(w, "abcdef", std::nullopt, -2), 2u);
  w.close();
  string got;
  AD::read(r, got, 100);
  EXPECT_EQ(got, "bcef");
}

volatile sig_atomic_t usr1_seen = 0;
void on_usr1(int) {
  usr1_seen = 1;
}

// Whether thread `tid` of this process sleeps in the system call `nr`, as /proc shows it ("running"
// while it runs).
bool in_syscall(pid_t tid, long nr) {
  // For a sleeping thread the file starts with the system call number. The text "running" does not
  // parse as a number, so the extraction fails and the result is false, as it is when the file
  // cannot be opened.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long got = -1;
  return (in >> got) && got == nr;
}

// A write into a full pipe, interrupted by a signal before it wrote anything.
TEST(AutodieWrite, InterruptedWriteIsRetriedBySigguardAndRaisedBySyswrite) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = on_usr1;  // no SA_RESTART: the blocked write ends with EINTR
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  for (bool guarded : {true, false}) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    Handle r(p[0], "r"), w(p[1], "w");
    // Non-blocking mode lets the loop fill the pipe until write fails instead of hanging; clearing
    // the flag afterwards makes the write under test block.
    fcntl(p[1], F_SETFL, O_NONBLOCK);
    string fill(65536, 'x');
    while (::write(p[1], fill.data(), fill.size()) > 0) {
    }
    fcntl(p[1], F_SETFL, 0);
    pthread_t self = pthread_self();
    // Both ids are taken here, on the writing thread: inside helper they would name the helper
    // itself.
    pid_t self_tid = ::gettid();
    // Cleared for each pass, or the second one would take the flag left by the first signal for
    // its own and drain too early.
    usr1_seen = 0;
    std::thread helper([&] {
      // The signal comes once the write sleeps on the full pipe; the pipe drains only once the
      // signal was handled, since room before it would let the write through.
      EXPECT_TRUE(Tavrin::Test::wait_until([&] { return in_syscall(self_tid, SYS_write); }));
      pthread_kill(self, SIGUSR1);
      EXPECT_TRUE(Tavrin::Test::wait_until([] { return usr1_seen != 0; }));
      string sink(1 << 20, '\0');
      // A short read ends the loop. The write end is still open, so there is no end of file to
      // wait for, and one more read on an empty pipe could block helper for good.
      while (::read(p[0], sink.data(), sink.size()) == static_cast<ssize_t>(sink.size())) {
      }
    });
    if (guarded) {
      EXPECT_EQ(AD::syswrite_sigguard(w, "hello"), 5u);
    } else {
      EXPECT_EQ(expect_raise<X::IO::WriteError>([&] { AD::syswrite(w, "hello"); }).error_number(), EINTR);
    }
    helper.join();
  }
  sigaction(SIGUSR1, &old, nullptr);
}

TEST(AutodiePipes, CommandPipesRunWithoutAShell) {
  Handle fh;
  pid_t pid = AD::open(fh, "-|", "/bin/echo", {"a;b", "$HOME"});
  EXPECT_GT(pid, 0);
  string out;
  AD::read(fh, out, 100);
  EXPECT_EQ(out, "a;b $HOME\n");
  AD::close(fh);
  EXPECT_TRUE(WIFEXITED(fh.child_status()) && WEXITSTATUS(fh.child_status()) == 0);

  // Without an argument list the command string is split at runs of blanks, so echo gets two words
  // and joins them with one space.
  AD::open(fh, "-|", "/bin/echo one   two");
  AD::read(fh, out, 100);
  EXPECT_EQ(out, "one two\n");
  AD::close(fh);

  auto e = expect_raise<X::IO::PipeOpenError>([&] { AD::open(fh, "-|", "/nonexistent/prog --flag"); });
  EXPECT_EQ(e.error_number(), ENOENT);
  EXPECT_EQ(Tavrin::to_text(e.get("command")), "/nonexistent/prog");
}

// A command opened as a pipe by its bare name is looked for in the absolute folders of PATH
// only: an empty, "." or missing PATH never runs what an account put in the working folder.
TEST(AutodiePipes, ABareNameNeverRunsFromTheWorkingFolder) {
  namespace TT = Tavrin::Test;
  TT::TempDir dir;
  TT::write_file(dir / TT::kPlanted, "#!/bin/sh\necho planted\n", 0755);
  // An empty PATH entry traditionally means the working folder; ":" and the trailing colon of
  // "/nonexistent:" hold such entries.
  for (const char* path : {static_cast<const char*>(nullptr), "", ".", ":", "/nonexistent:"}) {
    SCOPED_TRACE(path ? "PATH="s + path : "no PATH"s);
    TT::WorkingFolderAndPath here(dir.path(), path);
    Handle fh;
    auto e = expect_raise<X::IO::PipeOpenError>([&] { AD::open(fh, "-|", TT::kPlanted); });
    EXPECT_EQ(e.error_number(), ENOENT);
  }
  // The same program does run once its absolute folder is in PATH, even though the working folder
  // is now "/".
  TT::WorkingFolderAndPath here("/", ("/nonexistent:" + dir.path()).c_str());
  Handle fh;
  AD::open(fh, "-|", TT::kPlanted);
  string out;
  AD::read(fh, out, 100);
  AD::close(fh);
  EXPECT_EQ(out, "planted\n");
}

TEST(AutodiePipes, WriteToACommandAndForkModes) {
  Tavrin::Test::TempDir dir;
  Handle fh;
  // The path travels as $0, the first argument after the script, so sh never parses its characters
  // as script text.
  AD::open(fh, "|-", "/bin/sh", {"-c", "cat > \"$0\"", dir / "out"});
  AD::print(fh, "to the child");
  AD::close(fh);
  EXPECT_EQ(Tavrin::Test::read_file(dir / "out"), "to the child");

  pid_t pid = AD::open(fh, "-|");
  // In this mode open forks and returns in both processes, with 0 in the child, whose descriptor 1
  // is the pipe. The child leaves through _exit so that it neither runs the remaining tests nor
  // flushes stdio buffers copied from the parent.
  if (pid == 0) {
    ::write(1, "from fork", 9);
    ::_exit(0);
  }
  string got;
  AD::read(fh, got, 100);
  EXPECT_EQ(got, "from fork");
  AD::close(fh);
  EXPECT_EQ(fh.child_status(), 0);
}

TEST(AutodieMemory, InMemoryHandles) {
  auto data = std::make_shared<string>("hello");
  Handle fh;
  AD::open(fh, ">>", data);
  AD::print(fh, " world");
  EXPECT_EQ(*data, "hello world");
  AD::open(fh, "<", data);
  // A handle on a string has no descriptor, hence -1, yet opened with "<" it refuses writes with
  // EBADF as a read-only descriptor would.
  EXPECT_EQ(fh.fd(), -1);
  string got;
  AD::seek(fh, 6, SEEK_SET);
  AD::read(fh, got, 100);
  EXPECT_EQ(got, "world");
  EXPECT_EQ(expect_raise<X::IO::WriteError>([&] { AD::print(fh, "x"); }).error_number(), EBADF);
  AD::open(fh, "+>", data);
  EXPECT_EQ(*data, "");
}

TEST(AutodieSelect, PrintWithoutAHandleGoesToTheSelectedOutput) {
  auto data = std::make_shared<string>();
  Handle mem = Handle::memory(data);
  Handle* previous = AD::select_output(&mem);
  AD::print("selected");
  // The previous output is restored while mem is still alive, since the selection is a pointer to
  // a local handle.
  AD::select_output(previous);
  EXPECT_EQ(*data, "selected");
  EXPECT_EQ(&AD::selected_output(), previous);
}

}  // namespace

namespace {

TEST(AutodieModules, WrappersLoadOnFirstUseOrByImport) {
  namespace LM = Tavrin::LoadModule;
  // Earlier tests in the same process may have loaded wrappers already; the reset makes Available
  // the starting state.
  Tavrin::reset_process_state();
  EXPECT_TRUE(LM::module_is_loaded("Tavrin::Autodie"));
  EXPECT_EQ(LM::module_state("Tavrin::Autodie::CORE::rename"), LM::ModuleState::Available);
  EXPECT_THROW(AD::rename("/nonexistent/a", "/nonexistent/b"), X::IO::RenameError);
  EXPECT_EQ(LM::module_state("Tavrin::Autodie::CORE::rename"), LM::ModuleState::Loaded);

  EXPECT_EQ(LM::module_state("Tavrin::Autodie::CORE::truncate"), LM::ModuleState::Available);
  AD::import({"truncate", "chmod"});
  EXPECT_TRUE(LM::module_is_loaded("Tavrin::Autodie::CORE::truncate"));
  EXPECT_TRUE(LM::module_is_loaded("Tavrin::Autodie::CORE::chmod"));
  EXPECT_THROW(AD::import({"mkdir"}), Tavrin::Exception);
  EXPECT_EQ(LM::module_state("Tavrin::Autodie::CORE::mkdir"), LM::ModuleState::Absent);
}

}  // namespace
