/*
 * Checks safemkdir, which creates a directory with its missing parents: the count it returns, the
 * permissions, the treatment of "..", links and files in the way, and many processes creating one
 * tree. Zero means failure with errno set in the cases that check it, and safemkdir_or_die turns
 * failure into an exception. The fixture fixes the umask, collects warnings in a vector and gives
 * each test its own temporary folder.
 */
#include "Tavrin/SafeDir/MK.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/SafeDir/Detail.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

namespace MK = Tavrin::SafeDir::MK;
using std::string;
using Tavrin::Value;

namespace {

// lstat describes a link itself, not its target. A missing path gives 0, which none of the modes
// expected here equals.
mode_t mode_of(const string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
// A link to a directory does not count, so this shows that a real directory was made.
bool is_dir(const string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class MkTest : public ::testing::Test {
 protected:
  // The umask is process-wide and shapes the mode of new directories, so a fixed value makes the
  // expected 0755 hold on any machine.
  void SetUp() override { old_umask = ::umask(022); }
  void TearDown() override { ::umask(old_umask); }
  mode_t old_umask = 0;
  // Declared before the sink that writes into it, so it still exists when the sink is taken down.
  std::vector<string> warnings;
  Tavrin::Local<std::function<void(const string&)>> sink{Tavrin::SafeDir::detail::settings.warn,
                                                         [this](const string& m) { warnings.push_back(m); }};
  Tavrin::Test::TempDir td;
};

// Runs fn with the working directory set to dir.
template <class F>
void in_dir(const string& dir, F fn) {
  // getcwd allocates the buffer when given a null pointer, so it has to be freed here.
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  fn();
  EXPECT_EQ(::chdir(cwd), 0);
  ::free(cwd);
}

TEST(SafeDirMkPermissions, Argument) {
  struct Case {
    Value v;
    bool given;
    mode_t mode;
  };
  // Undef and the empty string mean not given. A leading zero marks octal; otherwise the number is
  // decimal, so "448" is 7 * 64, or 0700. Malformed values such as "0789", "7x" or "-1" still
  // count as given but fall back to 0755.
  for (const auto& c : {Case{Value(), false, 0755}, Case{"", false, 0755}, Case{"0700", true, 0700},
                        Case{"00711", true, 0711}, Case{"07", true, 0755}, Case{"0789", true, 0755},
                        Case{"493", true, 0755}, Case{"448", true, 0700}, Case{Value(448), true, 0700},
                        Case{"7x", true, 0755}, Case{"-1", true, 0755}, Case{Value(1.5), true, 0755}}) {
    mode_t m = 0;
    EXPECT_EQ(MK::_permissions(c.v, m), c.given) << Tavrin::to_text(c.v);
    if (c.given) {
      EXPECT_EQ(m, c.mode) << Tavrin::to_text(c.v);
    }
  }
  // Only a component that is exactly ".." counts, not a name that merely begins or ends with dots.
  for (const char* p : {"..", "a/../b", "../a", "a/.."}) EXPECT_TRUE(MK::_has_dot_dot(p)) << p;
  for (const char* p : {"a..", "..a/b", "a/..b", "...", "a/b"}) EXPECT_FALSE(MK::_has_dot_dot(p)) << p;
}

TEST_F(MkTest, CreatesMissingLevelsTopFirst) {
  std::vector<string> created;
  errno = EDOM;
  // Doubled and trailing slashes add no level, so three directories are created and reported,
  // parents first.
  EXPECT_EQ(MK::safemkdir(td / "a//b/c/", Value(), Value(), &created), 3);
  EXPECT_EQ(errno, EDOM);  // success leaves the caller's errno
  EXPECT_EQ(created, (std::vector<string>{td / "a", td / "a/b", td / "a/b/c"}));
  EXPECT_EQ(mode_of(td / "a/b/c"), 0755u);
  EXPECT_EQ(Tavrin::SafeDir::safemkdir(td / "a/b/c/d", "0700"), 1);
  EXPECT_EQ(mode_of(td / "a/b/c/d"), 0700u);
  in_dir(td.path(), [] {
    std::vector<string> rel;
    EXPECT_EQ(MK::safemkdir("./r/s", Value(), Value(), &rel), 2);
    EXPECT_EQ(rel, (std::vector<string>{"r", "r/s"}));
    // A directory that already exists gives 1, the same as one newly created, so 1 does not prove
    // that anything was made.
    EXPECT_EQ(MK::safemkdir("."), 1);
  });
}

TEST_F(MkTest, ExistingDirectoryAndPermissions) {
  Tavrin::Test::make_dirs(td / "e", 0755);
  EXPECT_EQ(MK::safemkdir(td / "e"), 1);
  EXPECT_EQ(mode_of(td / "e"), 0755u);
  // Permissions given explicitly are applied to an existing directory; without them, as just
  // above, its mode is left alone.
  EXPECT_EQ(MK::safemkdir(td / "e", "0700"), 1);
  EXPECT_EQ(mode_of(td / "e"), 0700u);
  ASSERT_EQ(::symlink((td / "e").c_str(), (td / "link").c_str()), 0);
  EXPECT_EQ(MK::safemkdir(td / "link", "0777"), 1);
  EXPECT_EQ(mode_of(td / "e"), 0700u);  // a link's target keeps its permissions
}

TEST_F(MkTest, ParentComponents) {
  std::vector<string> created;
  // "q/.." cancels out before anything is created, so "q" never appears on disk and just "p" and
  // "p/r" are counted.
  EXPECT_EQ(MK::safemkdir(td / "p/q/../r", Value(), Value(), &created), 2);
  EXPECT_EQ(created, (std::vector<string>{td / "p", td / "p/r"}));
  EXPECT_FALSE(is_dir(td / "p/q"));
  EXPECT_FALSE(warnings.empty());
  in_dir(td.path(), [&] {
    // These paths either climb above the starting folder or end in "..". They are refused before
    // the first level is made, so not even "x" is left behind.
    for (const char* refused : {"x/../../y", "..", "x/../..", "x/.../y/..", "x/.."}) {
      EXPECT_EQ(MK::safemkdir(refused), 0) << refused;
    }
    EXPECT_FALSE(is_dir(td / "x"));
    EXPECT_FALSE(is_dir(td / "y"));
  });
}

TEST_F(MkTest, ComponentLimitAndFilesInTheWay) {
  in_dir(td.path(), [] {
    string deep = "d";
    for (int i = 1; i < 100; ++i) deep += "/d";
    // The length is checked up front: one component too many leaves no part of the tree, while
    // exactly 100 are all created.
    EXPECT_EQ(MK::safemkdir(deep + "/d"), 0);  // 101 components
    EXPECT_FALSE(is_dir("d"));
    EXPECT_EQ(MK::safemkdir(deep), 100);
  });
  Tavrin::Test::write_file(td / "f/file", "x");
  errno = 0;
  EXPECT_EQ(MK::safemkdir(td / "f/file/sub/more"), 0);
  EXPECT_EQ(errno, ENOTDIR);
  errno = 0;
  // A file at the target itself also reports ENOTDIR, where a bare mkdir would say EEXIST.
  EXPECT_EQ(MK::safemkdir(td / "f/file"), 0);
  EXPECT_EQ(errno, ENOTDIR);
  try {
    MK::safemkdir_or_die(td / "f/file/sub", Value());
    FAIL() << "no exception";
  } catch (const Tavrin::Exceptions::IO::DirectoryCreateError& e) {
    EXPECT_EQ(e.error_number(), ENOTDIR);
    EXPECT_EQ(Tavrin::to_text(e.get("path")), td / "f/file/sub");
  }
  EXPECT_EQ(MK::safemkdir_or_die(td / "ok/dir", Value()), 2);
}

TEST_F(MkTest, ExistingLinkInThePathIsFollowed) {
  Tavrin::Test::make_dirs(td / "real");
  ASSERT_EQ(::symlink((td / "real").c_str(), (td / "via").c_str()), 0);
  // Only "sub" is new, so the count is 1, and it lands in the link's target.
  EXPECT_EQ(MK::safemkdir(td / "via/sub"), 1);
  EXPECT_TRUE(is_dir(td / "real/sub"));
}

TEST_F(MkTest, PermissionDeniedReportsErrno) {
  if (!Tavrin::Test::can_drop_privileges()) GTEST_SKIP() << "needs root";
  Tavrin::Test::make_dirs(td / "rootonly", 0755);
  string target = td / "rootonly/x/y";
  // The child reports through its exit code: 1 to 4 name the check that failed, 0 means both forms
  // gave EACCES.
  int status = Tavrin::Test::run_as_user([&] {
    errno = 0;
    if (MK::safemkdir(target) != 0) return 1;
    if (errno != EACCES) return 2;
    try {
      MK::safemkdir_or_die(target, Value());
    } catch (const Tavrin::Exceptions::IO::DirectoryCreateError& e) {
      return e.error_number() == EACCES ? 0 : 3;
    }
    return 4;
  });
  EXPECT_EQ(status, 0);
}

// Several processes create the same tree at once: every one succeeds.
TEST_F(MkTest, ConcurrentCreationIsNotAnError) {
  for (int round = 0; round < 20; ++round) {
    // A new name each round means all six processes start with the whole tree missing. One that
    // loses the race for a level finds it already there and must carry on.
    string target = td / ("race" + std::to_string(round) + "/a/b/c/d/e");
    std::vector<pid_t> kids;
    for (int k = 0; k < 6; ++k) {
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      // _exit skips the destructors, so a child can't remove the temporary folder that its
      // siblings still use.
      if (pid == 0) _exit(MK::safemkdir(target) > 0 ? 0 : 1);
      kids.push_back(pid);
    }
    for (pid_t pid : kids) {
      int status = 0;
      // Every child is reaped before the tree is checked, so none is still creating levels at that
      // point.
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << target;
    }
    EXPECT_TRUE(is_dir(target));
  }
}

}  // namespace
