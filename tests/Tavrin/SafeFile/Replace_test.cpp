/*
 * Checks replacing a locked file's contents by putting a new file under the same name. The tests
 * open a file with safeopen, hand the handle and its lock to the replace functions, then look at
 * the file by name, at the old handle and at the folder's entries. A refused or failed replacement
 * must leave the old contents in place and the lock still fit for safeclose.
 */
#include "Tavrin/SafeFile/Replace.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include "tests/Tavrin/SafeFile/Helpers.hpp"
#include "tests/support/Fixture.hpp"

namespace SF = Tavrin::SafeFile;
using namespace Tavrin::Test;
using namespace Tavrin::Test::SafeFileTests;

namespace {

int count_entries(const std::string& dir) {
  int n = 0;
  DIR* d = opendir(dir.c_str());
  // A plain data.lock is counted, so a dot lock still held shows as one more entry.
  while (auto* e = readdir(d))
    // Temporary lock names live as long as their lock objects.
    if (e->d_name[0] != '.' && std::string(e->d_name).find(".lock-") == std::string::npos) ++n;
  closedir(d);
  return n;
}

TEST(Replace, NewFileKeepsPermissionsAndTheOldHandleTheOldContents) {
  TempDir dir;
  std::string file = dir / "data";
  write_file(file, "old contents", 0640);
  chmod(file.c_str(), 0640);
  SF::Handle fh;
  auto lock = SF::safeopen(fh, "+<", file);
  ASSERT_TRUE(lock);
  // A plain create with mode 0640 would end as 0600 under this umask, so the check below shows
  // that the mode does not depend on it.
  mode_t old = umask(077);
  SF::Handle fresh = SF::Replace::safe_replace_content(fh, lock.lock(), {"new ", "contents"});
  umask(old);
  EXPECT_EQ(read_file(file), "new contents");
  struct stat st {};
  stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  char buf[32] = {};
  EXPECT_EQ(pread(fh.fd(), buf, sizeof buf, 0), 12);
  // Both texts are 12 bytes long, so the length alone would not tell the old file from the new
  // one.
  EXPECT_STREQ(buf, "old contents");
  // The new file is exclusively locked before it becomes visible.
  pid_t pid = spawn([&] {
    // Opening by name gives the child a lock owner of its own; a descriptor inherited from the
    // parent would share the parent's lock.
    int fd = open(file.c_str(), O_RDONLY);
    return flock(fd, LOCK_SH | LOCK_NB) == 0 ? 1 : 0;
  });
  EXPECT_EQ(wait_child(pid), 0);
  fh = std::move(fresh);
  EXPECT_TRUE(SF::safeclose(fh, lock));
  EXPECT_EQ(count_entries(dir.path()), 1);
}

TEST(Replace, FailingWriterLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  std::string file = dir / "data";
  write_file(file, "old");
  SF::Handle fh;
  auto lock = SF::safeopen(fh, "+<", file);
  ASSERT_TRUE(lock);
  // The writer puts down one byte, so write() returns 1 and 1 < 0 gives false: a failure reported
  // after part of the file was written.
  EXPECT_THROW(SF::Replace::locked_atomic_replace_contents(
                   fh, lock.lock(),
                   [](SF::Handle& h, const std::string&, mode_t) { return write(h.fd(), "x", 1) < 0; }),
               Tavrin::Exception);
  EXPECT_THROW(
      SF::Replace::locked_atomic_replace_contents(
          fh, lock.lock(),
          [](SF::Handle&, const std::string&, mode_t) -> bool { throw std::runtime_error("writer failed"); }),
      std::runtime_error);
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(count_entries(dir.path()), 2) << "the file and its lock file only";
  EXPECT_TRUE(SF::safeclose(fh, lock));
}

TEST(Replace, SharedLockedHandleFailsAtOnceWhileOthersShareIt) {
  TempDir dir;
  std::string file = dir / "data";
  write_file(file, "old");
  KernelLockHolder holder(file, LOCK_SH);
  ASSERT_TRUE(holder.holding());
  SF::Handle fh;
  // Shared locks go together, so this open succeeds; it is the replacement that needs the file to
  // itself.
  auto lock = SF::safeopen(fh, "<", file);
  ASSERT_TRUE(lock);
  // A blocking wait would last as long as the holder holds, which is until after the call.
  EXPECT_THROW(SF::Replace::safe_replace_content(fh, lock.lock(), {"new"}), Tavrin::Exception);
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(holder.release(), 0);
  EXPECT_TRUE(SF::safeclose(fh, lock));
}

}  // namespace
