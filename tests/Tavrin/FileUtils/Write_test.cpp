/*
 * Checks file writers that fill a temporary file next to the target and then put it in place in
 * one step, so that a failed or killed write leaves the earlier contents whole. The temporary file
 * may have no name until it is installed, or be named from the start, and several tests run both
 * ways through a setting. A hook between writing and installing lets the tests look at, stop or
 * disturb a write at that point. Child processes, pipes and file locks stand in for writers that
 * are alive or were killed. The last tests cover rewriting through an open handle, JSON output and
 * touching a file.
 */
#include "Tavrin/FileUtils/Write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/TouchFile.hpp"
#include "Tavrin/FileUtils/Write/JSON/Lazy.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Readlink.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

namespace W = Tavrin::FileUtils::Write;
namespace X = Tavrin::Exceptions;
using std::string;
using Tavrin::Handle;

namespace {

std::vector<string> entries(const string& dir) {
  std::vector<string> names;
  DIR* d = opendir(dir.c_str());
  // A folder that cannot be opened gives an empty list, and then closedir must not be called.
  while (dirent* e = d ? readdir(d) : nullptr) {
    string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  if (d) closedir(d);
  // readdir returns names in no fixed order; sorting lets the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class WriteTest : public ::testing::Test {
 protected:
  Tavrin::Test::TempDir dir;
  // Built from dir, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  string target = dir / "target";
};

TEST_F(WriteTest, OverwriteInstallsAndReturnsTheOpenHandle) {
  Tavrin::Test::write_file(target, "old contents");
  Handle fh = W::overwrite(target, "new");
  EXPECT_EQ(Tavrin::Test::read_file(target), "new");
  EXPECT_EQ(fh.path(), target);
  ASSERT_TRUE(fh.is_open());
  // The handle's position is after the three bytes of "new", so the text is added there. It
  // showing up in the target proves that the handle belongs to the installed file and not to the
  // replaced one.
  EXPECT_EQ(::write(fh.fd(), "+more", 5), 5) << "still open for writing, at the target";
  EXPECT_EQ(Tavrin::Test::read_file(target), "new+more");
  // 0600 is what a write without permissions gives.
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries(dir.path()), std::vector<string>{"target"});
  W::overwrite(target, "");
  EXPECT_EQ(Tavrin::Test::read_file(target), "");
  W::overwrite(target, Tavrin::Value(42));
  EXPECT_EQ(Tavrin::Test::read_file(target), "42");
  // A list has no text form to write. It is refused before anything is installed, so "42" stays.
  EXPECT_THROW(W::overwrite(target, Tavrin::Value::list({1})), X::InvalidParameter);
  EXPECT_EQ(Tavrin::Test::read_file(target), "42");
  EXPECT_THROW(W::overwrite("", "x"), Tavrin::Exception);
}

TEST_F(WriteTest, PermissionsAreExactWhateverTheUmask) {
  // A mask of 0777 would take away all bits if the permissions were left to the creation of the
  // file.
  for (mode_t mask : {mode_t(077), mode_t(0), mode_t(022), mode_t(0777)}) {
    mode_t old = umask(mask);
    for (mode_t perms : {mode_t(0640), mode_t(0666), mode_t(0600), mode_t(0755), mode_t(0444)}) {
      ::unlink(target.c_str());
      W::overwrite(target, "x", perms);
      EXPECT_EQ(mode_of(target), perms) << std::oct << "umask " << mask << " perms " << perms;
    }
    // Setting the old mask returns the one in force, which must still be the loop's.
    EXPECT_EQ(umask(old), mask) << "the umask is restored";
  }
  W::overwrite(target, "x", 04755);
  EXPECT_EQ(mode_of(target), 0755u) << "only permission bits";
}

TEST_F(WriteTest, CreateOnlyWriteRefusesAnExistingTarget) {
  // write differs from overwrite in the last step: it links the file to the target name, and a
  // link fails with EEXIST when the name is taken. The check and the installation are thus one
  // step, with no gap for another writer.
  W::write(target, "first", 0640);
  EXPECT_EQ(Tavrin::Test::read_file(target), "first");
  EXPECT_EQ(mode_of(target), 0640u);
  try {
    W::write(target, "second");
    FAIL();
  } catch (const X::IO::LinkError& e) {
    EXPECT_EQ(e.error_number(), EEXIST);
  }
  EXPECT_EQ(Tavrin::Test::read_file(target), "first");
  EXPECT_EQ(entries(dir.path()), std::vector<string>{"target"}) << "no temporary file stays";
}

TEST_F(WriteTest, SymbolicLinksAreFollowedAndKept) {
  Tavrin::Test::make_dirs(dir / "real");
  Tavrin::Test::write_file(dir / "real/file", "old");
  ASSERT_EQ(symlink("real/file", (dir / "hop").c_str()), 0);
  ASSERT_EQ(symlink("hop", target.c_str()), 0);
  // The path goes target, hop, real/file. The new file has to be installed at the end of the
  // chain, in "real", and both links must stay links.
  W::overwrite(target, "through the links");
  struct stat st {};
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat((dir / "hop").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Tavrin::Test::read_file(dir / "real/file"), "through the links");
  EXPECT_EQ(entries(dir / "real"), std::vector<string>{"file"});
  // A link to a name that does not exist yet is followed as well, and the file is created where it
  // points.
  ASSERT_EQ(symlink("real/new", (dir / "dangling").c_str()), 0);
  W::overwrite(dir / "dangling", "created at the end of the link");
  EXPECT_EQ(Tavrin::Test::read_file(dir / "real/new"), "created at the end of the link");
  // Told not to follow, the link itself is replaced and its target keeps its contents.
  W::overwrite(target, "in the link's place", W::Options{.follow_link = false});
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Tavrin::Test::read_file(target), "in the link's place");
  EXPECT_EQ(Tavrin::Test::read_file(dir / "real/file"), "through the links");
}

// A link that another user put at the target (an account's link in its home, met by a root
// writer) is replaced, not followed; the writer's own links still are.
TEST_F(WriteTest, LinksOfOtherUsersAreReplacedNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a link as another user";
  Tavrin::Test::write_file(dir / "outside", "root:x:0:0", 0644);
  ASSERT_EQ(symlink((dir / "outside").c_str(), target.c_str()), 0);
  ASSERT_EQ(lchown(target.c_str(), 1000, 1000), 0);
  // The link belongs to user 1000 and the writer is root, so following it would put the text into
  // "outside". The default is to follow links, so this rests on the owner check and not on an
  // option.
  W::overwrite(target, "cache", 0600);
  EXPECT_EQ(Tavrin::Test::read_file(dir / "outside"), "root:x:0:0");
  struct stat st {};
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself was replaced";
  EXPECT_EQ(Tavrin::Test::read_file(target), "cache");
  EXPECT_EQ(entries(dir.path()), (std::vector<string>{"outside", "target"}));
}

// The folders on the way follow the same rule: another user's link there refuses the write, the
// writer's own or root's is followed. A folder that someone renames away and replaces by a link
// while the file is being written gets the file all the same.
TEST_F(WriteTest, FoldersOnTheWayFollowOnlyTrustedLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a link as another user";
  Tavrin::Test::make_dirs(dir / "outside");
  Tavrin::Test::make_dirs(dir / "real");
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "theirs").c_str()), 0);
  ASSERT_EQ(lchown((dir / "theirs").c_str(), 1000, 1000), 0);
  ASSERT_EQ(symlink("real", (dir / "mine").c_str()), 0);
  try {
    W::overwrite(dir / "theirs/file", "x");
    FAIL() << "written through another user's folder link";
  } catch (const X::IO::TempFileCreateError& e) {
    // The refusal comes while the folder is being opened for the temporary file, hence this
    // exception type and not a write or link error.
    EXPECT_EQ(e.error_number(), ELOOP);
  }
  W::overwrite(dir / "mine/file", "through my link");
  EXPECT_EQ(Tavrin::Test::read_file(dir / "real/file"), "through my link");

  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    // Both ways are tried because they install differently, and both must work from the open
    // folder instead of looking its path up again.
    Tavrin::Local<bool> way(W::settings.UNNAMED_TEMPORARIES, unnamed);
    const string held = dir / (unnamed ? "held1" : "held2"), away = held + ".away";
    Tavrin::Test::make_dirs(held);
    // At this point the new file is written but not in place. The folder moves to "away" and
    // another user's link to "outside" takes its old path, so installing by path would end up
    // outside.
    const W::Options swap{.before_installation = [&](Handle&) {
      ASSERT_EQ(rename(held.c_str(), away.c_str()), 0);
      ASSERT_EQ(symlink((dir / "outside").c_str(), held.c_str()), 0);
      ASSERT_EQ(lchown(held.c_str(), 1000, 1000), 0);
    }};
    W::overwrite(held + "/file", "swapped", swap);
    // The file follows the folder that was opened at the start, under its new name.
    EXPECT_EQ(Tavrin::Test::read_file(away + "/file"), "swapped");
    EXPECT_EQ(entries(away), std::vector<string>{"file"});
    EXPECT_EQ(entries(dir / "outside"), std::vector<string>{}) << "nothing was made outside";
  }
}

// The entry of an open folder is replaced relative to it: a link there is replaced, never
// followed, and the permissions are exact.
TEST_F(WriteTest, OverwriteAtReplacesTheNameInTheOpenFolder) {
  Tavrin::Test::make_dirs(dir / "d");
  Tavrin::Test::write_file(dir / "elsewhere", "keep");
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "d/link").c_str()), 0);
  // The caller opens the folder and keeps the handle; overwrite_at gets the descriptor and a
  // single name in it.
  Handle folder(::open((dir / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir / "d");
  for (bool unnamed : {true, false}) {
    Tavrin::Local named(W::settings.UNNAMED_TEMPORARIES, unnamed);
    // The second round meets the "f" of the first, so creating and replacing are both covered.
    W::overwrite_at(folder.fd(), "f", unnamed ? "one" : "two", 0640);
    EXPECT_EQ(Tavrin::Test::read_file(dir / "d/f"), unnamed ? "one" : "two");
    EXPECT_EQ(mode_of(dir / "d/f"), 0640u);
  }
  W::overwrite_at(folder.fd(), "link", "new", 0600);
  EXPECT_EQ(Tavrin::Test::read_file(dir / "elsewhere"), "keep");
  EXPECT_EQ(Tavrin::Test::read_file(dir / "d/link"), "new");
  EXPECT_EQ(entries(dir / "d"), (std::vector<string>{"f", "link"}));
  // The name has to be one entry of the folder: an empty name, the two dot names and anything with
  // a slash are refused.
  for (const char* bad : {"", ".", "..", "a/b"})
    EXPECT_ANY_THROW(W::overwrite_at(folder.fd(), bad, "x", 0600)) << bad;
}

TEST_F(WriteTest, BeforeInstallationSeesTheWrittenTemporaryFile) {
  Tavrin::Test::write_file(target, "old");
  string seen_target, seen_tmp;
  // Inside the hook the target still reads "old", and the handle's path already reads "new". The
  // path must be readable even when the temporary file has no name in the folder.
  W::overwrite(target, "new", W::Options{[&](Handle& fh) {
                 seen_target = Tavrin::Test::read_file(target);
                 seen_tmp = Tavrin::Test::read_file(fh.path());
               }});
  EXPECT_EQ(seen_target, "old");
  EXPECT_EQ(seen_tmp, "new");
  EXPECT_EQ(mode_of(target), 0600u);
  // An exception from the hook stops the write: it reaches the caller, the target stays at "new"
  // and the temporary file is gone.
  EXPECT_THROW(
      W::overwrite(target, "newer", W::Options{[](Handle&) { Tavrin::throw_raw("Generic", "veto"); }}),
      Tavrin::Exception);
  EXPECT_EQ(Tavrin::Test::read_file(target), "new");
  EXPECT_EQ(entries(dir.path()), std::vector<string>{"target"});
}

TEST_F(WriteTest, TemporaryNamesAndTheLongestLeaf) {
  // The temporary name lies in the target's own folder, because a rename or a link cannot cross
  // file systems. It ends in the target's name, by which later writers find leftovers.
  string tmp = W::_tmp_name("/a/b/leaf");
  ASSERT_EQ(tmp.rfind("/a/b/.tmp-", 0), 0u) << tmp;
  EXPECT_EQ(tmp.substr(tmp.size() - 5), ".leaf");
  EXPECT_NE(W::_tmp_name("leaf"), W::_tmp_name("leaf"));
  EXPECT_EQ(W::_tmp_name("leaf").rfind(".tmp-", 0), 0u);

  // 255 bytes is the longest name common Linux file systems take. With ".tmp-" and a random part
  // in front, the leaf has to be shortened in the temporary name, or such a target could not be
  // written at all.
  string longest(255, 'n');
  EXPECT_LE(W::_tmp_name(dir / longest).size() - dir.path().size() - 1, 255u);
  W::overwrite(dir / longest, "a long name");
  W::overwrite(dir / longest, "again");
  EXPECT_EQ(Tavrin::Test::read_file(dir / longest), "again");
  ::unlink((dir / longest).c_str());
  // The file was unlinked just before, because this form refuses an existing name.
  W::write(dir / longest, "created");
  EXPECT_EQ(entries(dir.path()), std::vector<string>{longest});
}

TEST_F(WriteTest, NulInTheTargetTouchesNothing) {
  Tavrin::Test::write_file(target, "old");
  try {
    // The length of 2 keeps the NUL in the string. The system would read the path only up to it,
    // which is the existing target, so the name has to be refused before it reaches a system call.
    W::overwrite(target + std::string("\0x", 2), "new");
    FAIL();
  } catch (const X::IO::TempFileCreateError& e) {
    EXPECT_EQ(e.error_number(), ENOENT);
  }
  EXPECT_EQ(Tavrin::Test::read_file(target), "old");
  EXPECT_EQ(entries(dir.path()), std::vector<string>{"target"});
}

TEST_F(WriteTest, LinkLoopsEnd) {
  ASSERT_EQ(symlink("b", (dir / "a").c_str()), 0);
  ASSERT_EQ(symlink("a", (dir / "b").c_str()), 0);
  // A loop has no end to return, so the result is one of its links. A name that is no link comes
  // back unchanged, even if it does not exist.
  string end = Tavrin::Readlink::deep(dir / "a");
  EXPECT_TRUE(end == dir / "a" || end == dir / "b") << end;
  EXPECT_EQ(Tavrin::Readlink::deep(dir / "plain"), dir / "plain");
}

TEST_F(WriteTest, TemporaryCreationFailures) {
  try {
    W::overwrite(dir / "missing/target", "x");
    FAIL();
  } catch (const X::IO::TempFileCreateError& e) {
    EXPECT_EQ(e.error_number(), ENOENT);
    // 384 is 0600 in decimal (6 * 64): the error carries the permissions as a number.
    EXPECT_EQ(Tavrin::to_text(e.get("permissions")), "384");
  }
  // Every name taken: the attempt limit ends the loop with a raw message.
  Tavrin::Local<int> few(W::settings.MAX_TMPFILE_CREATE_ATTEMPTS, 3);
  // Only a temporary file with a name can meet a taken one, so the unnamed way is turned off.
  Tavrin::Local<bool> named(W::settings.UNNAMED_TEMPORARIES, false);
  // Random bytes that are all zero make each attempt produce the same name, the one planted below.
  Tavrin::Local<std::function<bool(void*, std::size_t)>> same_name(Tavrin::seams.random_bytes,
                                                                   [](void* buf, std::size_t len) {
                                                                     std::memset(buf, 0, len);
                                                                     return true;
                                                                   });
  // Held by a live writer, so that it is not cleared away as a killed writer's.
  Tavrin::Test::write_file(W::_tmp_name(target), "taken");
  // The lock belongs to this separate open of the file, so the writer's own attempt to lock it
  // conflicts although both are in one process.
  Handle holder(::open(W::_tmp_name(target).c_str(), O_RDONLY | O_CLOEXEC), "");
  ASSERT_EQ(::flock(holder.fd(), LOCK_EX), 0);
  try {
    W::overwrite(target, "x");
    FAIL();
  } catch (const X::IO::TempFileCreateError& e) {
    EXPECT_TRUE(e.is_raw());
    EXPECT_NE(e.to_string().find("3 attempts"), string::npos) << e.to_string();
  }
}

TEST_F(WriteTest, ShortWriteAtTheFileSizeLimitFailsAndInstallsNothing) {
  Tavrin::Test::write_file(target, "old");
  for (rlim_t limit : {rlim_t(1000), rlim_t(0)}) {
    // The limit is set in a child, since it would otherwise hold for the rest of the test process.
    pid_t pid = fork();
    if (pid == 0) {
      rlimit rl{limit, limit};
      setrlimit(RLIMIT_FSIZE, &rl);
      int rc = 0;
      try {
        // With a limit of 1000 the first 1000 of 5000 bytes fit and the rest fails; with 0 nothing
        // fits. A short count must not pass as success. Going over the limit also raises SIGXFSZ,
        // which ends a process by default, so the child has to survive it to report EFBIG.
        W::overwrite(target, string(5000, 'n'));
        rc = 1;
      } catch (const X::IO::WriteError& e) {
        rc = e.error_number() == EFBIG ? 0 : 2;
      } catch (...) {
        rc = 3;
      }
      // _exit skips destructors and the test framework's own ending, which belong to the parent.
      // The code tells it what happened: 0 for EFBIG, 1 for a write that went through, 2 for
      // another errno, 3 for another exception.
      _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "limit " << limit;
    EXPECT_EQ(Tavrin::Test::read_file(target), "old");
    EXPECT_EQ(entries(dir.path()), std::vector<string>{"target"});
  }
}

// One byte through a pipe: a child tells it reached a point; a read of a pipe nobody writes
// blocks for good.
struct Point {
  // After a fork both processes hold both ends. A waiting reader therefore sees no end of file
  // when the other process dies, and waits for a byte.
  int fds[2] = {-1, -1};
  Point() { EXPECT_EQ(pipe(fds), 0); }
  ~Point() {
    close(fds[0]);
    close(fds[1]);
  }
  void reached() const { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
  bool wait() const {
    char c;
    return ::read(fds[0], &c, 1) == 1;
  }
};

// Names in the folder other than the target: temporary files left behind.
std::vector<string> leftovers(const string& dir) {
  std::vector<string> names = entries(dir);
  std::erase(names, string("target"));
  return names;
}

TEST_F(WriteTest, KilledWriterLeavesTheOldOrTheNewFileNeverAMix) {
  // The two texts differ in letter and in length (8 and 6 MiB), so a mix or a cut file equals
  // neither. The size also gives the kill a fair chance to land in the middle of a write.
  const string a(8 << 20, 'a'), b(6 << 20, 'b');
  W::overwrite(target, a);
  string installed = a;
  for (int round = 0; round < 8; ++round) {
    // The writer installs round % 3 files, then tells that it is inside the next write: just
    // before it starts (the kill lands while it writes, or after), or with the new file written
    // and not installed (where it waits for the kill).
    const int complete = round % 3;
    // Odd rounds stop in the hook and have a certain outcome; even rounds let the kill race with
    // the write.
    const bool waits = round % 2 == 1;
    Point inside, never;
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < complete; ++i) W::overwrite(target, i % 2 ? a : b);
      // Continues the alternation of the loop, so the next text differs from the one installed
      // last. With complete = 2 the loop writes b, then a, and next is b.
      const string& next = complete % 2 ? a : b;
      if (!waits) {
        inside.reached();
        W::overwrite(target, next);
        _exit(0);
      }
      // The new file is complete here, and the child stays in the hook until the kill. The
      // _exit(1) below is reached only if that wait ends.
      W::overwrite(target, next, W::Options{.before_installation = [&](Handle&) {
                     inside.reached();
                     never.wait();
                   }});
      _exit(1);
    }
    // The kill must not come before the complete writes are done, as the check below counts on
    // them.
    ASSERT_TRUE(inside.wait());
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    string got = Tavrin::Test::read_file(target);
    ASSERT_TRUE(got == a || got == b) << "round " << round << ": " << got.size() << " bytes";
    // The last index written is complete - 1: for 2 it is 1, which is odd and means a. With
    // complete = 0 nothing new was installed and the value of the round before stands.
    if (complete > 0) installed = (complete - 1) % 2 ? a : b;
    if (waits) {
      EXPECT_EQ(got == a, installed == a) << "round " << round << ": the unfinished write was installed";
    }
    // In an even round either text may have won, so the next round starts from what was really
    // found.
    installed = got;
    // At most the killed writer's temporary file; the next writer clears it away.
    EXPECT_LE(leftovers(dir.path()).size(), 1u) << "round " << round;
  }
  W::overwrite(target, "last");
  EXPECT_EQ(leftovers(dir.path()), std::vector<string>{});
}

TEST_F(WriteTest, NamedTemporaryFileOfAKilledWriterIsRemovedByTheNext) {
  // Where files without a name cannot be made, the temporary file is named from the start.
  Tavrin::Local<bool> named(W::settings.UNNAMED_TEMPORARIES, false);
  W::overwrite(target, "old");
  Point inside, never;
  pid_t pid = fork();
  if (pid == 0) {
    W::overwrite(target, "unfinished", W::Options{.before_installation = [&](Handle&) {
                   inside.reached();
                   never.wait();
                 }});
    _exit(1);
  }
  ASSERT_TRUE(inside.wait());
  std::vector<string> left = leftovers(dir.path());
  // With a name from the start, the unfinished file is visible in the folder while its writer
  // waits.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".tmp-", 0), 0u) << left[0];
  // Held by its live writer: kept.
  W::overwrite(target, "while it lives");
  // The second writer removed its own temporary file and left the other one, whose lock is still
  // held.
  EXPECT_EQ(leftovers(dir.path()), left);
  kill(pid, SIGKILL);
  int status = 0;
  // The child has to be gone before the next write: its lock ends when its descriptors close, and
  // until then the leftover counts as in use.
  waitpid(pid, &status, 0);
  W::overwrite(target, "new");
  EXPECT_EQ(Tavrin::Test::read_file(target), "new");
  EXPECT_EQ(leftovers(dir.path()), std::vector<string>{});
}

TEST_F(WriteTest, TemporaryFilesOfWritersThatAreGoneAreRemoved) {
  auto plant = [&](const string& name, const string& contents) {
    Tavrin::Test::write_file(dir / name, contents, 0600);
    return name;
  };
  // This one goes because three things hold: the name is ".tmp-", digits and ".target", the file
  // is not empty, and no one has it locked.
  std::vector<string> removed = {plant(".tmp-123.target", "left by a killed writer")};
  // Each of these misses one condition: a lock, contents, a number made of digits, the same
  // target, the leading dot, or the end of the name right after the target.
  std::vector<string> kept = {plant(".tmp-124.target", "held by a live writer"),
                              plant(".tmp-125.target", ""),  // empty and new: perhaps not locked yet
                              plant(".tmp-12x.target", "x"),
                              plant(".tmp-126.other", "x"),
                              plant("tmp-127.target", "x"),
                              plant(".tmp-128.target.old", "x")};
  Point held, done;
  pid_t holder = fork();
  if (holder == 0) {
    // Opened in the child itself, so the lock belongs to the child alone.
    int fd = ::open((dir / ".tmp-124.target").c_str(), O_RDONLY);
    if (flock(fd, LOCK_EX) != 0) _exit(1);
    held.reached();
    done.wait();
    _exit(0);
  }
  // The overwrite must not start before the lock is held, or the file would look abandoned.
  ASSERT_TRUE(held.wait());
  W::overwrite(target, "new");
  // Sent after the overwrite, so the lock lasted through the whole of it.
  done.reached();
  int status = 0;
  waitpid(holder, &status, 0);
  kept.push_back("target");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(entries(dir.path()), kept);
  // The installed file carries no kernel lock of the writer.
  Handle fh = W::overwrite(target, "again");
  // A second open has its own claim to a lock. With LOCK_NB it would fail at once if fh, still
  // open here, held one.
  int other = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

TEST_F(WriteTest, WriteFhRewritesInPlace) {
  Tavrin::Test::write_file(target, "a long old text");
  Handle fh(::open(target.c_str(), O_RDWR | O_CLOEXEC), target);
  ASSERT_TRUE(fh.is_open());
  ::lseek(fh.fd(), 4, SEEK_SET);
  // The position is at 4 and the old text has 15 bytes. The result is exactly "short", so the call
  // has to go back to the start and cut off the rest.
  EXPECT_EQ(W::write_fh(fh, "short"), 1);
  EXPECT_EQ(Tavrin::Test::read_file(target), "short");
  W::write_fh(fh, "");
  EXPECT_EQ(Tavrin::Test::read_file(target), "");
}

TEST_F(WriteTest, NoExceptionsFormWarnsAndGivesFalse) {
  testing::internal::CaptureStderr();
  // The failure shows up as false and a warning that names the path, not as an exception.
  EXPECT_FALSE(W::overwrite_no_exceptions(dir / "missing/x", "x"));
  string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("missing/x"), string::npos) << err;
  EXPECT_TRUE(W::overwrite_no_exceptions(target, "ok", 0640));
  EXPECT_EQ(mode_of(target), 0640u);
  // The third argument may be permissions or a set of options; both forms exist here.
  EXPECT_TRUE(W::overwrite_no_exceptions(target, "ok", W::Options{}));
}

TEST_F(WriteTest, JsonFiles) {
  namespace L = W::JSON::Lazy;
  Tavrin::Value data = Tavrin::Value::map({{"b", 1}, {"a", Tavrin::Value::list({"x"})}});
  EXPECT_EQ(L::write_file(target, data), 1);
  EXPECT_EQ(Tavrin::Test::read_file(target), Tavrin::JSON::Dump(data));
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(L::write_file_pretty(target, data, 0644), 1);
  EXPECT_EQ(Tavrin::Test::read_file(target), Tavrin::JSON::pretty_dump(data));
  EXPECT_EQ(mode_of(target), 0644u);

  Handle fh(::open(target.c_str(), O_RDWR | O_CLOEXEC), target);
  // The handle form sets permissions too: the file had 0644 from the call before, and without an
  // argument it gets 0600.
  EXPECT_EQ(L::write_file(fh, data), 1);
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(Tavrin::Test::read_file(target), Tavrin::JSON::Dump(data));
  EXPECT_EQ(L::write_file_pretty(fh, data, 0640), 1);
  EXPECT_EQ(mode_of(target), 0640u);
  Handle closed;
  // A handle that is not open throws; the 0 below is kept for the case without JSON support.
  EXPECT_THROW(L::write_file(closed, data), Tavrin::Exception);

  // With the JSON support reported as absent, both forms return 0 before touching a file: "other"
  // is not created, and the target keeps the text of the last pretty write.
  Tavrin::Local<std::function<bool()>> absent(L::settings.json_loaded, [] { return false; });
  EXPECT_EQ(L::write_file(dir / "other", data), 0);
  EXPECT_EQ(L::write_file(fh, Tavrin::Value("changed")), 0);
  EXPECT_NE(::access((dir / "other").c_str(), F_OK), 0);
  EXPECT_EQ(Tavrin::Test::read_file(target), Tavrin::JSON::pretty_dump(data));
}

TEST_F(WriteTest, Touch) {
  namespace T = Tavrin::FileUtils::TouchFile;
  EXPECT_TRUE(T::touchfile(target));
  EXPECT_EQ(Tavrin::Test::read_file(target), "");
  // Both times are set to 1000 seconds after 1970, so any update shows up as a larger value.
  utimbuf old{1000, 1000};
  ASSERT_EQ(utime(target.c_str(), &old), 0);
  EXPECT_TRUE(T::touchfile(target));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, 1000);
  testing::internal::CaptureStderr();
  // No path and a folder that does not exist both give false. The warnings are captured so that
  // they do not clutter the test output.
  EXPECT_FALSE(T::touchfile(std::nullopt));
  EXPECT_FALSE(T::touchfile(dir / "missing/f", false, true));
  EXPECT_FALSE(T::touchfile(dir / "missing/f"));
  testing::internal::GetCapturedStderr();

  // The rest needs a second user, so it ends here where the process cannot change to one.
  if (!Tavrin::Test::can_drop_privileges()) return;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(utime(target.c_str(), &old), 0);
  // The folder was opened to others just above, so the refusal comes from the file's owner and
  // mode and not from an unreachable path.
  int rc = Tavrin::Test::run_as_user([&] {
    testing::internal::CaptureStderr();
    bool r = T::touchfile(target, true, false);
    testing::internal::GetCapturedStderr();
    return r ? 1 : 0;
  });
  EXPECT_EQ(rc, 0) << "a file another user owns cannot be touched";
}

}  // namespace
