/*
 * Checks that opening a path beneath the home never goes through a symbolic link or out of the
 * home, whichever of the two ways of walking the path is in use. The BeneathTest cases run once
 * with openat2 and once with the component walk, against a temporary home and a folder outside it.
 * They cover plain opens, file creation, typed exceptions and a race with a process that keeps
 * swapping a folder for a link. A separate test covers folders outside the home, where the owner
 * of a link decides whether it is followed.
 */
#include "Tavrin/SafeDir/Beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "tests/support/Fixture.hpp"

namespace SD = Tavrin::SafeDir;
namespace B = Tavrin::SafeDir::Beneath;
using std::string;
using namespace std::string_literals;

namespace {

// Reads up to the end or the first error and leaves the descriptor open, so closing it stays with
// the caller.
std::string read_fd(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Runs each case with openat2 and with the component walk.
class BeneathTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Each test has a new temporary home, so nothing remembered about an earlier one may be used.
    SD::clearcache();
    Tavrin::Test::make_dirs(abs + "/docs");
    Tavrin::Test::make_dirs(abs + "/a");
    Tavrin::Test::write_file(abs + "/docs/f", "inside");
    Tavrin::Test::write_file(abs + "/a/secret", "inside-a");
    Tavrin::Test::write_file(outside + "/secret", "outside");
    // One link to a folder and one to a file stay inside the home, one leads outside, and the last
    // points at nothing. open_beneath must refuse them all, wherever they lead.
    ASSERT_EQ(::symlink((abs + "/docs").c_str(), (abs + "/in_link").c_str()), 0);
    ASSERT_EQ(::symlink("docs/f", (abs + "/in_file_link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (abs + "/out_link").c_str()), 0);
    ASSERT_EQ(::symlink((abs + "/missing").c_str(), (abs + "/dangle").c_str()), 0);
  }
  void TearDown() override { SD::clearcache(); }

  // errno of a refused open, 0 when it opened.
  int open_errno(const string& path, int flags = O_RDONLY, mode_t mode = 0) {
    errno = 0;
    auto fd = B::open_beneath_no_exceptions(path, flags, mode);
    return fd.is_open() ? 0 : errno;
  }

  // The order of these members matters. The paths are built from td and the provider from abs, and
  // destruction in reverse restores both settings before the temporary folder goes.
  Tavrin::Test::TempDir td;
  string abs = td / "home/u";
  string outside = td / "outside";
  Tavrin::Local<std::function<SD::Home::Context()>> ctx{SD::Home::settings.provider,
                                                        SD::Home::fixed({abs, abs, "1000", std::nullopt})};
  Tavrin::Local<bool> mode{B::settings.use_openat2, GetParam()};
};

TEST_P(BeneathTest, OpensLinkFreePathsOnly) {
  {
    auto fd = B::open_beneath(abs + "/docs/f", O_RDONLY);
    EXPECT_EQ(read_fd(fd.fd()), "inside");
    // The descriptor must not leak into programs started later, even though the caller did not ask
    // for O_CLOEXEC.
    EXPECT_TRUE(::fcntl(fd.fd(), F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_EQ(open_errno(abs, O_RDONLY | O_DIRECTORY), 0);
  EXPECT_EQ(open_errno(abs + "//docs/./f"), 0);
  // ".." is allowed as long as the path stays within the home; going back to the home itself is
  // the limit.
  EXPECT_EQ(open_errno(abs + "/docs/../docs/f"), 0);
  EXPECT_EQ(open_errno(abs + "/docs/.."), 0);

  struct Case {
    string path;
    std::set<int> errnos;
  };
  // A link in the middle of a path may give either of two errors, a link at its end only ELOOP.
  // The path made by adding "x" to the home's name shares its text but is a sibling, so the prefix
  // must end at a component boundary. The s suffix keeps the NUL byte in the string, which would
  // otherwise end there.
  for (const auto& c : {Case{abs + "/in_link/f", {ELOOP, ENOTDIR}}, Case{abs + "/in_file_link", {ELOOP}},
                        Case{abs + "/out_link/secret", {ELOOP, ENOTDIR}}, Case{abs + "/out_link", {ELOOP}},
                        Case{outside + "/secret", {EXDEV}}, Case{abs + "/../outside/secret", {EXDEV}},
                        Case{abs + "x/docs/f", {EXDEV}}, Case{abs + "/docs\0/f"s, {EINVAL}},
                        Case{abs + "/missing", {ENOENT}}, Case{abs + "/docs/f/x", {ENOTDIR}}}) {
    int err = open_errno(c.path);
    EXPECT_TRUE(c.errnos.count(err)) << c.path << ": " << Tavrin::errno_name(err);
  }
  // The string layer resolves the links the rules allow; the result then opens.
  auto safe = SD::get_safe_path("in_link/f");
  ASSERT_TRUE(safe);
  EXPECT_EQ(open_errno(*safe), 0);
}

TEST_P(BeneathTest, CreatesButNeverThroughALink) {
  EXPECT_EQ(open_errno(abs + "/docs/new", O_WRONLY | O_CREAT | O_EXCL, 0600), 0);
  struct stat st;
  ASSERT_EQ(::lstat((abs + "/docs/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // An ordinary open with O_CREAT and without O_EXCL would follow the dangling link and create its
  // target.
  EXPECT_NE(open_errno(abs + "/dangle", O_WRONLY | O_CREAT, 0600), 0);
  EXPECT_NE(::lstat((abs + "/missing").c_str(), &st), 0);  // the link's target was not created
  EXPECT_NE(open_errno(abs + "/out_link/new", O_WRONLY | O_CREAT, 0600), 0);
  EXPECT_NE(::lstat((outside + "/new").c_str(), &st), 0);
}

TEST_P(BeneathTest, RaisesTypedErrors) {
  try {
    B::open_beneath(abs + "/missing", O_RDONLY);
    FAIL() << "opened a missing file";
  } catch (const Tavrin::Exceptions::IO::FileNotFound& e) {
    EXPECT_EQ(e.error_number(), ENOENT);
    EXPECT_EQ(Tavrin::to_text(e.get("path")), abs + "/missing");
  }
  try {
    B::open_beneath(abs + "/out_link/secret", O_RDONLY);
    FAIL() << "opened through a link";
  } catch (const Tavrin::Exceptions::IO::FileOpenError& e) {
    // The error number depends on how the path was walked, so only its presence is checked.
    EXPECT_NE(e.error_number(), 0);
  }
}

// Another process swaps abs/a between the folder and a link to the outside folder as fast as it
// can; no open may ever reach the outside file.
TEST_P(BeneathTest, ComponentSwappedForALinkNeverLeadsOutside) {
  // Both names exist before the race starts, because RENAME_EXCHANGE swaps two existing entries in
  // one step. Thus "a" is never missing: it is either the folder or the link.
  const string a = abs + "/a", swap = abs + "/a_swap";
  ASSERT_EQ(::symlink(outside.c_str(), swap.c_str()), 0);
  pid_t flipper = ::fork();
  ASSERT_GE(flipper, 0);
  if (flipper == 0) {
    // The child never leaves this loop, so the parent has to kill and reap it before the temporary
    // folder is removed.
    for (;;) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
  }
  int inside = 0, refused = 0, escaped = 0, plain_escaped = 0;
  for (int i = 0; i < 4000; ++i) {
    auto fd = B::open_beneath_no_exceptions(a + "/secret", O_RDONLY);
    if (!fd.is_open()) {
      ++refused;
    } else if (read_fd(fd.fd()) == "inside-a") {
      ++inside;
    } else {
      // Anything but the inside text counts as an escape, even an empty read.
      ++escaped;
    }
    // A plain open of the same path serves as a comparison that shows whether the swapping hit the
    // window at all.
    int plain = ::open((a + "/secret").c_str(), O_RDONLY | O_CLOEXEC);
    if (plain >= 0) {
      if (read_fd(plain) == "outside") ++plain_escaped;
      ::close(plain);
    }
  }
  ::kill(flipper, SIGKILL);
  ::waitpid(flipper, nullptr, 0);
  EXPECT_EQ(escaped, 0);
  EXPECT_GT(inside + refused, 0);
  // Not asserted (it depends on scheduling): how often a plain open was led outside.
  RecordProperty("plain_open_escapes", plain_escaped);
  RecordProperty("refused", refused);
}

// Outside the home a folder is reached name by name: root's links are followed (relative texts
// from the link's folder, ".." from where the link led), the account's are refused, also when
// root's link leads through one.
TEST(BeneathFolder, OutsideTheHomeOnlyRootsLinksAreFollowed) {
  // Giving links to user 1000 with lchown below needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "the account's links belong to another user";
  Tavrin::Test::TempDir td;
  const string sys = td / "sys";
  Tavrin::Test::make_dirs(sys + "/real/x");
  Tavrin::Test::make_dirs(sys + "/real2");
  Tavrin::Test::write_file(sys + "/file", "");
  // lchown changes the owner of the link itself; chown would follow it and change the target.
  auto link = [&](const string& text, const string& name, uid_t owner) {
    ASSERT_EQ(::symlink(text.c_str(), (sys + "/" + name).c_str()), 0);
    ASSERT_EQ(::lchown((sys + "/" + name).c_str(), owner, owner), 0);
  };
  link("real", "rel", 0);
  link(sys + "/real", "absl", 0);
  link(sys + "/real", "acct", 1000);
  // Root owns this link but its target is the account's link, so each step of the chain needs its
  // own owner check.
  link("acct", "via_acct", 0);
  link("loop2", "loop1", 0);
  link("loop1", "loop2", 0);
  // Follows links to identify the folder really meant; for a missing path it gives 0.
  auto ino = [](const string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  };
  // Inode numbers are compared because different paths can reach the same folder. For
  // "rel/../real2" the link leads to "real", ".." goes up to "sys", and "real2" is found there.
  // "acct" alone is refused too, so the last component gets the same check.
  struct Case {
    string path;
    ino_t folder;  // 0: refused with `error`
    int error;
  } cases[] = {
      {sys + "/rel/x", ino(sys + "/real/x"), 0},
      {sys + "/absl/x/", ino(sys + "/real/x"), 0},
      {sys + "/rel/../real2", ino(sys + "/real2"), 0},
      {sys + "/acct/x", 0, ELOOP},
      {sys + "/via_acct/x", 0, ELOOP},
      {sys + "/acct", 0, ELOOP},
      {sys + "/loop1/x", 0, ELOOP},
      {sys + "/file/x", 0, ENOTDIR},
      {sys + "/missing/x", 0, ENOENT},
  };
  // With no home provider set, every path here is treated as outside the home.
  Tavrin::Local<std::function<SD::Home::Context()>> no_home{SD::Home::settings.provider, nullptr};
  for (const auto& c : cases) {
    errno = 0;
    Tavrin::Handle fd = B::open_folder_no_exceptions(c.path);
    int err = fd.is_open() ? 0 : errno;
    struct stat st {};
    if (fd.is_open()) ::fstat(fd.fd(), &st);
    EXPECT_EQ(fd.is_open() ? st.st_ino : 0, c.folder) << c.path;
    EXPECT_EQ(err, c.error) << c.path;
  }
}

// Bool supplies false and true, which SetUp's fixture puts into use_openat2; the names show which
// way failed.
INSTANTIATE_TEST_SUITE_P(Openat2AndWalk, BeneathTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "openat2" : "walk"; });

}  // namespace
