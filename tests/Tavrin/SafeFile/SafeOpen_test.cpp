/*
 * Opens files through the mode, flag and folder forms and checks what stays on disk and which
 * kernel locks other processes can still get. A successful open holds two locks: a dot lock, seen
 * as a file with .lock added to the name, and a flock on the file itself. safeclose ends both, and
 * a failed open must leave no lock file behind. Children probe or hold the kernel lock, while
 * errno and captured warnings show how a failure was reported.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include "Tavrin/Local.hpp"
#include "Tavrin/SafeFile.hpp"
#include "tests/Tavrin/SafeFile/Helpers.hpp"
#include "tests/support/Fixture.hpp"

namespace SF = Tavrin::SafeFile;
using namespace Tavrin::Test;
using namespace Tavrin::Test::SafeFileTests;

namespace {

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// What another process can get on the file: 2 exclusive, 1 shared only, 0 nothing.
int lock_available_to_others(const std::string& path) {
  pid_t pid = spawn([&] {
    // The child must open the file itself: a flock belongs to the open file, and an inherited
    // descriptor would share the parent's lock instead of meeting it.
    int fd = open(path.c_str(), O_RDONLY);
    // Exclusive is tried first, since getting a shared lock would not tell whether an exclusive
    // one was free too.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 2;
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) return 1;
    return 0;
  });
  return wait_child(pid);
}

TEST(SafeOpen, OpenArgumentsFromModeAndPath) {
  struct Case {
    std::string mode, path;
    bool ok;
    std::string want_mode, want_path;
  } cases[] = {
      {"data", "", true, "<", "data"},     {"+<data", "", true, "+<", "data"},
      {">>log\nx", "", true, ">>", "log"}, {"+>>", "file", true, "+>>", "file"},
      {"<<data", "", false, "", ""},       {"|cmd", "", false, "", ""},
      {"r", "file", false, "", ""},        {">", "", false, "", ""},
  };
  for (const auto& c : cases) {
    // A mode may carry the path behind it when the path is empty. In that form the path ends at a
    // newline, so ">>log\nx" gives ">>" and "log".
    auto r = SF::_get_open_args(c.mode, c.path);
    ASSERT_EQ(r.has_value(), c.ok) << c.mode;
    // A refused case holds no value, so r must not be dereferenced below.
    if (!c.ok) continue;
    EXPECT_EQ(r->first, c.want_mode);
    EXPECT_EQ(r->second, c.want_path);
  }
  // Close-on-exec is dropped from the caller's flags, yet the opened descriptor has it all the
  // same, as NoFollowBitIsDropped checks.
  EXPECT_EQ(SF::_sanitize_open_mode(O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY),
            O_WRONLY | O_CREAT);
}

TEST(SafeOpen, ReadModeSharesWriteModesExclude) {
  TempDir dir;
  std::string file = dir / "data";
  write_file(file, "old");
  {
    SF::Handle fh;
    // A bare path without a mode opens for reading, hence the shared lock expected below.
    auto lock = SF::safeopen(fh, file);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(exists(file + ".lock"));
    EXPECT_EQ(lock_available_to_others(file), 1);
    EXPECT_TRUE(SF::safeclose(fh, lock));
    EXPECT_FALSE(exists(file + ".lock"));
  }
  {
    SF::Handle fh;
    auto lock = SF::safeopen(fh, ">" + file);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock_available_to_others(file), 0);
    EXPECT_EQ(read_file(file), "") << "write mode truncates";
    // Reopen for reading while keeping the dot lock: the kernel lock becomes shared.
    ASSERT_TRUE(SF::safereopen(fh, "<", file));
    EXPECT_EQ(lock_available_to_others(file), 1);
    EXPECT_TRUE(exists(file + ".lock"));
    // Starts false, so a callback that is never called fails the test just like one called after
    // the lock was released.
    bool ran_while_locked = false;
    EXPECT_TRUE(SF::safeclose(fh, lock, [&] { ran_while_locked = lock_available_to_others(file) == 1; }));
    EXPECT_TRUE(ran_while_locked);
  }
  // Reopening needs a handle that is already open; otherwise it throws instead of returning false.
  SF::Handle closed;
  EXPECT_THROW(SF::safereopen(closed, "<", file), Tavrin::Exception);
}

TEST(SafeOpen, BadModeOrFailedOpenLeavesNoLockFile) {
  TempDir dir;
  std::string file = dir / "data";
  SF::Handle fh;
  {
    StderrCapture err;
    EXPECT_FALSE(SF::safeopen(fh, "rw", file));
    EXPECT_NE(err.text().find("invalid"), std::string::npos);
  }
  EXPECT_FALSE(exists(file + ".lock"));
  {
    StderrCapture err;
    // Cleared first so that ENOENT must come from the call, and must outlast the removal of the
    // lock file after the failed open.
    errno = 0;
    EXPECT_FALSE(SF::safeopen(fh, "<", file));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(SF::safesysopen_no_warn_on_fail(fh, file, O_RDWR));
    EXPECT_EQ(errno, ENOENT);
    std::string text = err.text();
    EXPECT_NE(text.find("Failed to open"), std::string::npos);
    EXPECT_EQ(text.find("flags"), std::string::npos) << "no warning from the no-warn form";
  }
  EXPECT_FALSE(exists(file + ".lock"));
}

TEST(SafeSysopen, ExactPermissionsWhateverTheUmask) {
  TempDir dir;
  for (mode_t um : {mode_t(0), mode_t(077), mode_t(022)}) {
    // O_EXCL refuses an existing file, so each umask gets its own name: f0, f63 (octal 077) and
    // f18 (octal 022).
    std::string file = dir / ("f" + std::to_string(um));
    mode_t old = umask(um);
    SF::Handle fh;
    auto lock = SF::safesysopen(fh, file, O_WRONLY | O_CREAT | O_EXCL, 0640);
    // umask() can only be read by setting it, so this one call puts the old mask back and returns
    // the one safesysopen left.
    mode_t after = umask(old);
    ASSERT_TRUE(lock);
    EXPECT_EQ(after, um) << "umask restored";
    struct stat st {};
    fstat(fh.fd(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << um;
    EXPECT_EQ(lock_available_to_others(file), 0);
    EXPECT_TRUE(SF::safeclose(fh, lock));
  }
}

TEST(SafeSysopen, NoFollowBitIsDropped) {
  TempDir dir;
  write_file(dir / "target", "x");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  SF::Handle fh;
  // With O_NOFOLLOW kept, opening a link would fail with ELOOP; success shows that the bit was
  // taken out.
  auto lock = SF::safesysopen(fh, dir / "link", O_RDONLY | O_NOFOLLOW);
  ASSERT_TRUE(lock);
  EXPECT_EQ(fcntl(fh.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "descriptors never leak into children";
  EXPECT_TRUE(SF::safeclose(fh, lock));
}

TEST(SafeOpen, KernelLockTimeoutReleasesTheDotLock) {
  TempDir dir;
  std::string file = dir / "data";
  write_file(file, "x");
  KernelLockHolder holder(file, LOCK_EX);
  ASSERT_TRUE(holder.holding());
  Tavrin::Local wait(SF::settings.MAX_FLOCK_WAIT, 0.2);
  SF::Handle fh;
  // The dot lock is already held when the wait for the kernel lock runs out, so the throw has to
  // remove it on the way.
  EXPECT_THROW(SF::safeopen(fh, "+<", file), Tavrin::Exceptions::Timeout);
  EXPECT_FALSE(exists(file + ".lock"));
  EXPECT_EQ(holder.release(), 0);
}

TEST(SafeClose, SkipMarkerGivesTheCloseResult) {
  TempDir dir;
  write_file(dir / "f", "x");
  SF::Handle fh(open((dir / "f").c_str(), O_RDONLY), dir / "f");
  // The marker stands for a close without a lock to release, so the result is that of the close
  // alone.
  EXPECT_TRUE(SF::safeclose(fh, SF::LockResult::skip_marker()));
  EXPECT_FALSE(fh.is_open());
  StderrCapture err;
  SF::Handle none;
  EXPECT_FALSE(SF::safeclose(none, SF::LockResult()));
}

}  // namespace

namespace {

// The folder forms open the file in the folder given, never through a link at its name, and
// refuse when the lock that the path gives lands in another folder (the folder was renamed or
// swapped for a link since it was opened): no file and no lock file stay anywhere.
TEST(SafeSysopen, FolderFormsActInTheirFolder) {
  TempDir dir;
  make_dirs(dir / "a");
  make_dirs(dir / "b");
  write_file(dir / "target", "x");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "a/link").c_str()), 0);
  // The descriptor stays with this folder itself, whatever later happens to its name.
  SF::Handle a(open((dir / "a").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), dir / "a");
  ASSERT_TRUE(a.is_open());
  SF::Handle fh;
  {
    StderrCapture quiet;
    errno = 0;
    EXPECT_FALSE(SF::safesysopen_at(fh, a.fd(), dir / "a/link", O_RDONLY));
    EXPECT_EQ(errno, ELOOP);
    errno = 0;
    EXPECT_FALSE(SF::safeopen_at(fh, a.fd(), "<", dir / "a/link"));
    EXPECT_EQ(errno, ELOOP);
    errno = 0;
    // The descriptor is of a but the path leads into b, so the lock would land in another folder
    // than the file.
    EXPECT_FALSE(SF::safesysopen_at(fh, a.fd(), dir / "b/file", O_RDWR | O_CREAT, 0600));
    EXPECT_EQ(errno, ELOOP);
  }
  EXPECT_FALSE(exists(dir / "a/file"));
  EXPECT_FALSE(exists(dir / "b/file"));
  EXPECT_FALSE(exists(dir / "b/file.lock"));
  EXPECT_FALSE(exists(dir / "a/link.lock"));

  // The lock file is released in the folder, wherever the folder has gone meanwhile.
  auto lock = SF::safesysopen_at(fh, a.fd(), dir / "a/file", O_RDWR | O_CREAT, 0600);
  ASSERT_TRUE(lock);
  // From here the path a leads to b. A release by path would look for b/file.lock and leave the
  // real one in moved; the descriptor still reaches it.
  ASSERT_EQ(rename((dir / "a").c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(symlink((dir / "b").c_str(), (dir / "a").c_str()), 0);
  EXPECT_TRUE(SF::safeclose_at(fh, a.fd(), lock));
  // Only names that start with a dot are skipped here, so a leftover temporary lock name would
  // raise the count above 2.
  int names = 0;
  DIR* moved = opendir((dir / "moved").c_str());
  while (dirent* e = moved ? readdir(moved) : nullptr) names += e->d_name[0] != '.';
  if (moved) closedir(moved);
  EXPECT_TRUE(exists(dir / "moved/file"));
  EXPECT_EQ(names, 2) << "the file and the link, no lock file or temporary lock name";
}

}  // namespace
