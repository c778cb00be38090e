// Emptying the trash: cut-offs, links not followed, the restore file pruned, and replaced whole
// or refused when the account has put something else in its place.
#include "Tavrin/Fileman/Trash.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/PwCache.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/Tavrin/CaptureFd.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

using namespace Tavrin;
using namespace Tavrin::Fileman::Trash;
namespace T = Tavrin::Test;

namespace {
bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}
}  // namespace

TEST(FilemanTrash, InvalidAgesRaiseBeforeAnythingIsRemoved) {
  for (const char* bad : {"-1", "1.5", "", "x", "9223372036854775808", "99999999999999999999999999"}) {
    try {
      empty_trash(bad);
      FAIL() << bad;
    } catch (const Exception& e) {
      EXPECT_EQ(e.type(), "InvalidParameter") << bad;
      EXPECT_NE(e.to_string_no_id().find("older_than"), std::string::npos);
    }
  }
  if (::geteuid() == 0) {
    EXPECT_THROW(do_empty("/nonexistent", 0), Exception) << "never as the superuser";
  }
}

TEST(FilemanTrash, EmptiesEntriesAndPrunesTheRestoreFile) {
  if (!T::can_drop_privileges()) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  T::TempDir dir;
  std::string trash = dir / ".trash";
  T::make_dirs(trash + "/folder/sub", 0777);
  ::chmod((trash + "/folder").c_str(), 0777);
  ::chmod((trash + "/folder/sub").c_str(), 0777);
  ::chmod(trash.c_str(), 0777);
  T::write_file(trash + "/folder/sub/f", "x", 0666);
  T::write_file(trash + "/file.txt", "x", 0666);
  T::make_dirs(dir / "outside", 0777);
  T::write_file(dir / "outside/keep", "x", 0666);
  ::symlink((dir / "outside").c_str(), (trash + "/link").c_str());
  T::write_file(trash + "/" + std::string(kRestoreFile),
                "file.txt=/home/u/file.txt\ngone=/x\nlink=/home/u/link\n", 0666);

  // A cut-off in the past keeps everything trashed since.
  EXPECT_EQ(T::run_as_user([&] { return do_empty(trash, now() - 2 * 86400) == 1 ? 0 : 1; }), 0);
  EXPECT_TRUE(exists(trash + "/file.txt"));

  EXPECT_EQ(
      T::run_as_user([&] { return do_empty(trash, 2147483647) + prune_restore_file(trash) == 2 ? 0 : 1; }),
      0);
  EXPECT_FALSE(exists(trash + "/file.txt"));
  EXPECT_FALSE(exists(trash + "/folder"));
  EXPECT_FALSE(exists(trash + "/link"));
  EXPECT_TRUE(exists(dir / "outside/keep")) << "the link was removed, not followed";
  EXPECT_EQ(T::read_file(trash + "/" + std::string(kRestoreFile)), "")
      << "no line names an entry that is left";

  T::write_file(trash + "/kept", "x", 0666);
  T::write_file(trash + "/" + std::string(kRestoreFile), "gone=/a\nkept=/home/u/kept=odd\n", 0666);
  EXPECT_EQ(T::run_as_user([&] { return prune_restore_file(trash) == 1 ? 0 : 1; }), 0);
  EXPECT_EQ(T::read_file(trash + "/" + std::string(kRestoreFile)), "kept=/home/u/kept=odd\n");
  EXPECT_EQ(T::run_as_user([&] { return do_empty(dir / "missing", 0) == 1 ? 0 : 1; }), 0)
      << "a missing trash is no error";
}

TEST(FilemanTrash, AgesBeyondTheClockKeepEverythingAndFailuresSayWhy) {
  if (!T::can_drop_privileges()) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  T::FixtureRoot root;
  auto account = root.add_account("fxtrash", T::kUnprivilegedUid, T::kUnprivilegedGid);
  ASSERT_EQ(PwCache::gethomedir(std::to_string(T::kUnprivilegedUid)), account.home);  // known before the drop
  const std::string trash = account.home + std::string(kTrashPiece);
  T::make_dirs(trash + "/stuck/sealed", 0777);
  ::chmod(trash.c_str(), 0777);
  ::chmod((trash + "/stuck").c_str(), 0777);
  T::write_file(trash + "/stuck/sealed/f", "x", 0666);
  ::chmod((trash + "/stuck/sealed").c_str(), 0555);  // its file cannot be removed by the user
  T::write_file(trash + "/old.txt", "x", 0666);

  for (const char* days : {"100000000000000", "1000000000000000", "9223372036854775807"}) {
    EXPECT_EQ(T::run_as_user([&] { return empty_trash(days) == 1 ? 0 : 1; }), 0) << days;
    EXPECT_TRUE(exists(trash + "/old.txt")) << days << " days ago lies before every entry";
  }

  Local<bool> to_stderr(Logger::settings.ALWAYS_OUTPUT_TO_STDERR, true);
  T::CaptureFd err(2);
  EXPECT_EQ(T::run_as_user([&] { return empty_trash("0") == 1 ? 0 : 1; }), 0);
  std::string warnings = err.text();
  EXPECT_FALSE(exists(trash + "/old.txt"));
  EXPECT_TRUE(exists(trash + "/stuck/sealed/f"));
  const std::string why = "“stuck” could not be removed: " + std::string(std::strerror(ENOTEMPTY));
  EXPECT_NE(warnings.find(why), std::string::npos) << warnings;
}

namespace {

// The trash of an unprivileged account, emptied in a child that has dropped to its ids.
class AccountTrash : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!T::can_drop_privileges()) GTEST_SKIP() << "needs root to drop to an unprivileged user";
    reset_process_state();  // the home of an earlier test's account is remembered
    ASSERT_EQ(PwCache::gethomedir(std::to_string(T::kUnprivilegedUid)), account.home);
    T::make_dirs(trash, 0700);
    ASSERT_EQ(::chown(trash.c_str(), T::kUnprivilegedUid, T::kUnprivilegedGid), 0);
  }
  void TearDown() override { reset_process_state(); }
  // A file of the account's in the trash.
  void put(const std::string& name, const std::string& content, mode_t mode = 0600) {
    T::write_file(trash + "/" + name, content, mode);
    ASSERT_EQ(::chown((trash + "/" + name).c_str(), T::kUnprivilegedUid, T::kUnprivilegedGid), 0);
  }
  // The names in the trash folder.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    DIR* d = ::opendir(trash.c_str());
    while (dirent* e = d ? ::readdir(d) : nullptr)
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
    if (d) ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }
  // empty_trash(older_than) as the account, with `before` run first in the child: 0 when it
  // returned 1, 3 when it raised (its message in `message`, read back through a pipe).
  int empty_as_account(const char* older_than, const std::function<void()>& before, std::string& message) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return -1;
    int status = T::run_as_user([&] {
      ::close(pipe_fds[0]);
      before();
      try {
        return empty_trash(older_than) == 1 ? 0 : 1;
      } catch (const Exception& e) {
        std::string text = e.to_string_no_id();
        (void)!::write(pipe_fds[1], text.data(), text.size());
        return 3;
      }
    });
    ::close(pipe_fds[1]);
    message.clear();
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
      message.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    return status;
  }

  T::FixtureRoot root;
  T::FixtureRoot::Account account = root.add_account("fxtrash", T::kUnprivilegedUid, T::kUnprivilegedGid);
  std::string trash = account.home + std::string(kTrashPiece);
  std::string restore = trash + "/" + std::string(kRestoreFile);
  Local<std::function<SafeDir::Home::Context()>> home{
      SafeDir::Home::settings.provider,
      SafeDir::Home::fixed({.homedir = account.home, .abshomedir = account.home, .uid = "65534"})};
};

}  // namespace

// A rewrite that the file-size limit cuts short raises and leaves the restore file as it was;
// without the limit the same call prunes it, keeping its mode.
TEST_F(AccountTrash, AFailedRewriteKeepsTheRestoreFile) {
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    std::string name = "entry-" + std::to_string(1000 + i);
    put(name, "x");
    // 62 bytes a line for 180 of them, 61 for the last 20: 12,380 bytes in all.
    lines += name + "=/home/fxtrash/docs/" + std::string(i < 180 ? 31 : 30, 'p') + "\n";
  }
  put(std::string(kRestoreFile), lines, 0640);
  ASSERT_EQ(lines.size(), 12380u);
  std::vector<std::string> before = names();

  std::string message;
  int status = empty_as_account(
      "1",
      [] {
        // A limit below the file's size, and a process that takes the signal for an error.
        struct rlimit small {
          4096, 4096
        };
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::signal(SIGXFSZ, SIG_IGN);
      },
      message);
  std::string after = T::read_file(restore);
  EXPECT_EQ(status, 3) << "the failed rewrite raises; the restore file is now " << after.size() << " bytes, "
                       << std::count(after.begin(), after.end(), '\n') << " lines";
  EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
  EXPECT_EQ(after, lines);
  EXPECT_EQ(names(), before) << "no temporary file is left";

  ASSERT_EQ(::unlink((trash + "/entry-1000").c_str()), 0);
  EXPECT_EQ(empty_as_account(
                "1", [] {}, message),
            0)
      << message;
  EXPECT_EQ(T::read_file(restore), lines.substr(lines.find('\n') + 1));
  struct stat st {};
  ASSERT_EQ(::stat(restore.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, T::kUnprivilegedUid);
}

// What the account puts at the restore file's name instead of a file is refused with a clear
// error, at once and untouched; the emptying itself has happened.
TEST_F(AccountTrash, ARestoreFileThatIsNoFileIsRefused) {
  const std::string outside = root.path("/outside-file");
  T::write_file(outside, "kept=/x\n", 0666);
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(restore.c_str(), 0600), 0); }},
      {"link", [&] { ASSERT_EQ(::symlink(outside.c_str(), restore.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("old.txt", "x");
    c.plant();
    ASSERT_EQ(::lchown(restore.c_str(), T::kUnprivilegedUid, T::kUnprivilegedGid), 0);
    std::string message;
    // The watchdog ends a child that hangs on the FIFO.
    EXPECT_EQ(empty_as_account(
                  "0", [] { ::alarm(60); }, message),
              3)
        << "128 + 14 is a hang";
    EXPECT_NE(message.find("has an unusable restore file: it is not a regular file"), std::string::npos)
        << message;
    EXPECT_FALSE(exists(trash + "/old.txt"));
    EXPECT_EQ(names(), std::vector<std::string>{std::string(kRestoreFile)});
    EXPECT_EQ(T::read_file(outside), "kept=/x\n");
    ASSERT_EQ(::unlink(restore.c_str()), 0);
  }
}
