// Emptying the trash: cut-offs, links not followed, the restore file pruned.
#include "Tavrin/Fileman/Trash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/PwCache.hpp"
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
