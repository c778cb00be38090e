#include "Tavrin/SafeDir/RM.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Tavrin/SafeDir.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

using std::string;
using Tavrin::SafeDir::safermdir;

namespace {

bool exists(const string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

class RmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tavrin::Test::write_file(outside + "/keep", "precious");
    Tavrin::Test::make_dirs(outside + "/deep/er");
  }
  void expect_outside_intact() {
    EXPECT_EQ(Tavrin::Test::read_file(outside + "/keep"), "precious");
    EXPECT_TRUE(exists(outside + "/deep/er"));
  }
  Tavrin::Test::TempDir td;
  string outside = td / "outside";
};

TEST_F(RmTest, RemovesTreesButNeverThroughLinks) {
  string tree = td / "tree";
  Tavrin::Test::write_file(tree + "/f", "x");
  Tavrin::Test::write_file(tree + "/a/b/c/g", "x");
  Tavrin::Test::make_dirs(tree + "/a/empty");
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/a/to_outside").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/keep").c_str(), (tree + "/to_file").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (tree + "/a/b/dangling").c_str()), 0);
  EXPECT_EQ(safermdir(tree), 1);
  EXPECT_FALSE(exists(tree));
  expect_outside_intact();

  Tavrin::Test::make_dirs(td / "empty");
  EXPECT_EQ(safermdir(td / "empty"), 1);
  Tavrin::Test::write_file(td / "flat/1", "");
  Tavrin::Test::write_file(td / "flat/2", "");
  EXPECT_EQ(safermdir(td / "flat"), 1);

  string deep = td / "deep";
  for (int i = 0; i < 60; ++i) deep += "/n";
  Tavrin::Test::write_file(deep + "/leaf", "");
  EXPECT_EQ(safermdir(td / "deep"), 1);
}

TEST_F(RmTest, RefusesWhatIsNotADirectory) {
  ASSERT_EQ(::symlink(outside.c_str(), (td / "dirlink").c_str()), 0);
  EXPECT_EQ(safermdir(td / "dirlink"), 0);
  EXPECT_TRUE(exists(td / "dirlink"));
  expect_outside_intact();
  EXPECT_EQ(safermdir(outside + "/keep"), 0);
  EXPECT_EQ(safermdir(td / "missing"), 0);
  expect_outside_intact();
}

TEST_F(RmTest, UnremovableEntryLeavesTheDirectory) {
  if (!Tavrin::Test::can_drop_privileges()) GTEST_SKIP() << "needs root";
  string tree = td / "owned";
  Tavrin::Test::write_file(tree + "/locked/file", "x");
  Tavrin::Test::write_file(tree + "/loose", "x");
  for (const char* p : {"", "/locked", "/locked/file", "/loose"})
    ASSERT_EQ(::chown((tree + p).c_str(), Tavrin::Test::kUnprivilegedUid, Tavrin::Test::kUnprivilegedGid), 0);
  ASSERT_EQ(::chmod((tree + "/locked").c_str(), 0555), 0);
  int status = Tavrin::Test::run_as_user([&] { return safermdir(tree); });
  EXPECT_EQ(status, 0);  // safermdir answered 0
  EXPECT_TRUE(exists(tree + "/locked/file"));
  ::chmod((tree + "/locked").c_str(), 0755);
}

// While the tree is removed, another process keeps swapping a sub-folder with a link to the
// outside folder: the outside stays whole.
TEST_F(RmTest, SwappedLinkDuringRemovalIsNotDescended) {
  for (int round = 0; round < 10; ++round) {
    string tree = td / ("t" + std::to_string(round));
    for (int i = 0; i < 40; ++i)
      for (int j = 0; j < 5; ++j)
        Tavrin::Test::write_file(tree + "/d" + std::to_string(i) + "/f" + std::to_string(j), "");
    string swap = td / ("swap" + std::to_string(round));
    ASSERT_EQ(::symlink(outside.c_str(), swap.c_str()), 0);
    string victim = tree + "/d20";
    pid_t flipper = ::fork();
    ASSERT_GE(flipper, 0);
    if (flipper == 0) {
      for (;;) ::renameat2(AT_FDCWD, victim.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    }
    safermdir(tree);
    ::kill(flipper, SIGKILL);
    ::waitpid(flipper, nullptr, 0);
    expect_outside_intact();
    ::unlink(swap.c_str());
    safermdir(swap);
  }
}

}  // namespace
