#include "Tavrin/SafeDir/RM.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Tavrin/Local.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"
#include "tests/support/Swap.hpp"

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

// A root caller removing a folder of the account's trash, whose middle folder the account has
// made a link to a folder outside: the outside folder with everything in it stays.
class RmAccountTrash : public RmTest {
 protected:
  static constexpr uid_t kAccount = 1000;
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a root caller acting for the account";
    RmTest::SetUp();
    Tavrin::Test::write_file(outside + "/victim/f", "outside");
    Tavrin::Test::write_file(outside + "/victim/sub/g", "outside");
    // The account reaches its home through folders of root's.
    Tavrin::Test::make_dirs(td / "home", 0755);
    Tavrin::Test::make_dirs(home, 0700);
    account_owns(home);
  }
  static void account_owns(const string& path) { ASSERT_EQ(::lchown(path.c_str(), kAccount, kAccount), 0); }
  // The account's link at `at`.
  static void plant(const string& target, const string& at) {
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    account_owns(at);
  }
  // A victim folder with contents in the account's folder `in`.
  static void fill(const string& in) {
    Tavrin::Test::write_file(in + "/victim/f", "in");
    Tavrin::Test::write_file(in + "/victim/sub/g", "in");
    for (const char* p : {"", "/victim", "/victim/f", "/victim/sub", "/victim/sub/g"}) account_owns(in + p);
  }
  bool outside_victim_whole() {
    return exists(outside + "/victim/f") && exists(outside + "/victim/sub/g") &&
           Tavrin::Test::read_file(outside + "/victim/sub/g") == "outside";
  }

  string home = td / "home/u";
  string trash = home + "/.trash";
  Tavrin::Local<std::function<Tavrin::SafeDir::Home::Context()>> context{
      Tavrin::SafeDir::Home::settings.provider,
      Tavrin::SafeDir::Home::fixed({.homedir = home, .abshomedir = home, .uid = "1000"})};
};

// Reached beneath the home, and (with no home known) name by name from the root through root's
// own link to the home: the account's link is refused on both roads, a real folder is removed.
TEST_F(RmAccountTrash, ALinkInAMiddleFolderIsNeverFollowed) {
  const string by_root_link = td / "homes-link";
  ASSERT_EQ(::symlink(home.c_str(), by_root_link.c_str()), 0);
  struct Road {
    const char* name;
    string victim;
    bool home_known;
  } roads[] = {{"beneath the home", trash + "/victim", true},
               {"from the root", by_root_link + "/.trash/victim", false}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    std::optional<Tavrin::Local<std::function<Tavrin::SafeDir::Home::Context()>>> no_home;
    if (!road.home_known) no_home.emplace(Tavrin::SafeDir::Home::settings.provider, nullptr);
    plant(outside, trash);
    EXPECT_EQ(safermdir(road.victim), 0);
    EXPECT_TRUE(outside_victim_whole());
    expect_outside_intact();
    ASSERT_EQ(::unlink(trash.c_str()), 0);

    Tavrin::Test::make_dirs(trash, 0700);
    account_owns(trash);
    fill(trash);
    EXPECT_EQ(safermdir(road.victim), 1) << "without the link the folder is removed";
    EXPECT_FALSE(exists(trash + "/victim"));
    ASSERT_EQ(::rmdir(trash.c_str()), 0);
  }
}

// The account swaps its trash folder with a link to the outside folder while the removals run.
TEST_F(RmAccountTrash, AMiddleFolderSwappedForALinkLeadsNowhere) {
  constexpr int kRounds = 200;
  Tavrin::Test::make_dirs(trash, 0700);
  account_owns(trash);
  // The real trash folder, wherever the swaps put its name.
  int real = ::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(real, 0);
  plant(outside, home + "/.swap");
  int removed_at = 0;
  {
    Tavrin::Test::Swapper swap(trash, home + "/.swap", Tavrin::Test::Swapper::Ids{kAccount, kAccount});
    ASSERT_TRUE(swap.exchanged()) << "the account can swap the two names";
    for (int round = 1; round <= kRounds && !removed_at; ++round) {
      ::mkdirat(real, "victim", 0700);
      safermdir(trash + "/victim");
      if (!outside_victim_whole()) removed_at = round;
    }
  }
  ::close(real);
  EXPECT_EQ(removed_at, 0) << "the outside folder was removed in round " << removed_at;
  expect_outside_intact();
}

}  // namespace
