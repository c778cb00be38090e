// The system-side readers beneath the quota module: mount table and kernel quotas, the quota
// data's change time, the per-account data folder and the free space of a file system.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Filesys/Info.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/Quota/Common.hpp"
#include "Tavrin/QuotaMtime.hpp"
#include "Tavrin/UserDatastore.hpp"
#include "tests/Tavrin/Quota/QuotaFixture.hpp"

using namespace Tavrin;
using Tavrin::Test::QuotaFixture;

using QuotaReaders = QuotaFixture;

// Takes the mount table through the whole chain: escaped fields are decoded, lines become
// candidates, candidates that have quotas switched on remain, and each of those is asked for one
// user's limits.
TEST_F(QuotaReaders, MountTableAndLimits) {
  devices = {{"/dev/sdb1", {.bsoft = 500, .curspace = 1025, .isoft = 0, .inodes = 7}},
             {"/dev/sda1", {.bsoft = 0, .curspace = 102400, .isoft = 40, .inodes = 3}},
             {"tmpfs", {.on = false}}};
  Tavrin::Test::make_dirs(root.path("/mnt/a b"));
  // Of the seven lines, three become candidates. The xfs line counts although its options name no
  // quota, proc and sysfs do not, the second /dev/sdb1 line adds nothing because a device is taken
  // once, and the line with too few fields is skipped.
  Tavrin::Test::write_file(mounts_file,
                           "proc /proc proc rw 0 0\n"
                           "/dev/sdb1 " +
                               root.path("/mnt/a\\040b") +
                               " ext4 rw,usrquota 0 0\n"
                               "/dev/sda1 " +
                               root.path("/mnt") +
                               " xfs rw,relatime 0 0\n"
                               "tmpfs /run/q tmpfs rw,usrquota,size=1m 0 0\n"
                               "sysfs /sys sysfs rw 0 0\n"
                               "/dev/sdb1 /bind ext4 rw,usrquota 0 0\n"
                               "short line\n");
  auto candidates = Quota::Common::candidate_mounts();
  // Asserted rather than expected, because the next lines index up to element 2.
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].mountpoint, root.path("/mnt/a b"));
  EXPECT_EQ(candidates[2].device, "tmpfs");
  // tmpfs passes as a candidate by its mount options but drops out here, since its device entry
  // has quotas off.
  EXPECT_EQ(Quota::Common::enabled_mounts().size(), 2u);

  // The same object serves all the later queries, so the changes made to devices below also show
  // that limits are read anew on each call. The 1025 bytes on /dev/sdb1 must come out as 2 blocks
  // of 1024.
  Quota::Common q(Map{{"user", Value("fxquota")}});
  EXPECT_TRUE(q.quotas_are_enabled());
  // Devices in name order; used space rounds up to whole blocks.
  EXPECT_EQ(Value(q.get_limits()),
            Value::map({{"/dev/sda1", Value::map({{"block", Value::map({{"soft", 0}, {"blocks", 100}})},
                                                  {"inode", Value::map({{"soft", 40}, {"inodes", 3}})}})},
                        {"/dev/sdb1", Value::map({{"block", Value::map({{"soft", 500}, {"blocks", 2}})},
                                                  {"inode", Value::map({{"soft", 0}, {"inodes", 7}})}})}}));

  // A file system switched off between the listing and the query is left out; a refused query
  // and an unknown user raise.
  devices["/dev/sda1"].getquota_errno = ESRCH;
  EXPECT_EQ(q.get_limits().keys(), std::vector<std::string>{"/dev/sdb1"});
  devices["/dev/sda1"].getquota_errno = EPERM;
  EXPECT_THROW(q.get_limits(), Exception);
  EXPECT_THROW(Quota::Common(Map{{"user", Value("nosuchuser")}}).get_limits(), Exception);
  EXPECT_THROW(Quota::Common(Map{}).get_limits(), Exception);

  // EPERM is still set on /dev/sda1 from above, yet with quotas off everywhere the result is empty
  // instead of an exception.
  for (auto& [name, d] : devices) d.on = false;
  EXPECT_FALSE(q.quotas_are_enabled());
  EXPECT_TRUE(q.get_limits().empty());
}

TEST_F(QuotaReaders, MountFieldEscapes) {
  // Escapes are a backslash and three octal digits: 040 is 32, a space; 011 is 9, a tab; 134 is
  // 92, the backslash itself.
  EXPECT_EQ(Quota::_unescape_mount_field("a\\040b\\011c\\134d"), "a b\tc\\d");
  // A backslash not followed by three octal digits stays as it is: 9 is no octal digit, and 04
  // ends one digit short.
  EXPECT_EQ(Quota::_unescape_mount_field("x\\9zz\\04"), "x\\9zz\\04");
}

TEST_F(QuotaReaders, QuotaDataChangeTime) {
  quota({{"/dev/sda1", {}}, {"/dev/sdb1", {}}, {"/dev/sdc1", {.on = false}}});
  // With no quota file on any file system there is no time at all, which callers can tell apart
  // from a time of zero.
  EXPECT_FALSE(QuotaMtime::get_quota_mtime());
  Tavrin::Test::write_file(mountpoint("/dev/sda1") + "/aquota.user", "q");
  set_mtime(mountpoint("/dev/sda1") + "/aquota.user", 1'700'000'000);
  Tavrin::Test::write_file(mountpoint("/dev/sdb1") + "/quota.user", "q");
  set_mtime(mountpoint("/dev/sdb1") + "/quota.user", 1'700'000'500);
  // A file system without user quotas does not count.
  Tavrin::Test::write_file(mountpoint("/dev/sdc1") + "/aquota.user", "q");
  set_mtime(mountpoint("/dev/sdc1") + "/aquota.user", 1'800'000'000);
  // The newest file wins, under either name, aquota.user or quota.user. The later 1'800'000'000 on
  // /dev/sdc1 would show up here if disabled file systems were counted.
  EXPECT_EQ(QuotaMtime::get_quota_mtime(), 1'700'000'500.0);
}

TEST(UserDatastore, PathBelowRoot) {
  Local root(Paths::settings.root, std::string("/fx"));
  EXPECT_EQ(UserDatastore::get_path("bob"), "/fx/var/tavrin/userdatastore/bob");
  // A name that is empty, is a parent reference or contains a slash yields no path, so the result
  // never leaves the folder of that one account.
  for (const char* bad : {"", "..", "a/b", "../etc"}) EXPECT_FALSE(UserDatastore::get_path(bad)) << bad;
}

TEST(FilesysInfo, FreeBlocksOfThePath) {
  Tavrin::Test::TempDir dir;
  struct statvfs st {};
  ASSERT_EQ(statvfs(dir.path().c_str(), &st), 0);
  // Free space is reported in units of 1024 bytes, whatever the fragment size of the file system.
  const double expect = static_cast<double>(st.f_bavail) * st.f_frsize / 1024;
  const double got = to_number(*Filesys::Info::filesystem_info(dir.path()).find("blocks_free"));
  // Other processes may write between the two calls, hence a margin of one percent plus 1024
  // blocks.
  EXPECT_NEAR(got, expect, expect * 0.01 + 1024);

  {
    // The override lasts only for this block; the missing path below needs the real call to fail.
    Local fake(Filesys::Info::settings.statvfs,
               std::function<int(const char*, struct statvfs*)>([](const char*, struct statvfs* out) {
                 // 10 fragments of 4096 bytes are 40960 bytes, thus 40 blocks; counting f_bfree
                 // instead would give 396.
                 out->f_frsize = 4096;
                 out->f_bavail = 10;
                 out->f_bfree = 99;  // the superuser's reserve does not count
                 return 0;
               }));
    EXPECT_EQ(Filesys::Info::filesystem_info("/x"), (Map{{"blocks_free", 40}}));
  }
  try {
    Filesys::Info::filesystem_info(dir / "missing");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.isa("IO::StatError"));
    EXPECT_EQ(e.error_number(), ENOENT);
  }
}
