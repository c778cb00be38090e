/*
 * Checks the walk that opens the folder holding a path's last name and returns the open folder,
 * that name and a path text. Links owned by root or by the calling user are followed, while
 * another user's link on the way ends the walk with ELOOP. The table runs as root; a second part
 * repeats the rule in a process of an ordinary user.
 */
#include "Tavrin/FileUtils/Folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

namespace F = Tavrin::FileUtils::Folder;
using std::string;

namespace {

// Folders are compared by inode, as one folder can be reached under several path texts.
ino_t inode_of(const string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// Which folder the walk opens, and the name and path text it gives, for links of root and of
// another user at the last name and on the way.
TEST(Folder, OpenParentFollowsOnlyTheWritersAndRootsLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own links as another user";
  Tavrin::Test::TempDir tmp;
  const string& d = tmp.path();
  Tavrin::Test::write_file(d + "/a/f", "x");
  // lchown changes the owner of the link itself, where chown would change the file it points to.
  // Links belong to root unless an owner is given.
  auto link = [&](const string& text, const string& at, uid_t owner = 0) {
    ASSERT_EQ(symlink(text.c_str(), (d + "/" + at).c_str()), 0);
    ASSERT_EQ(lchown((d + "/" + at).c_str(), owner, owner), 0);
  };
  link("a", "rel");
  link(d + "/a", "abs");
  link("a", "theirs", 1000);
  link("a/f", "flink");
  link("a/f", "tlink", 1000);
  link("rel/f", "chain");
  link("loop2", "loop1");
  link("loop1", "loop2");

  struct Case {
    string path;
    bool follow_last;
    int err;  // 0: opened
    string folder, name, text;
  };
  // Links on the way change the folder but not the text: "rel/f" opens "a" and keeps "rel/f". A
  // followed last link does change the text: "chain" points to "rel/f", so the text becomes that
  // while the folder is "a". Another user's link at the last name is no error; the walk stops
  // there and returns "tlink" itself. A last name that does not exist is fine too, since the
  // caller may be about to create it.
  const Case cases[] = {
      {d + "/a/f", true, 0, d + "/a", "f", d + "/a/f"},
      {d + "/rel/f", true, 0, d + "/a", "f", d + "/rel/f"},
      {d + "/abs/f", true, 0, d + "/a", "f", d + "/abs/f"},
      {d + "/a/../a/./f", true, 0, d + "/a", "f", d + "/a/../a/./f"},
      {d + "/flink", true, 0, d + "/a", "f", d + "/a/f"},
      {d + "/chain", true, 0, d + "/a", "f", d + "/rel/f"},
      {d + "/flink", false, 0, d, "flink", d + "/flink"},
      {d + "/tlink", true, 0, d, "tlink", d + "/tlink"},
      {d + "/theirs/f", true, ELOOP, "", "", ""},
      {d + "/loop1/f", true, ELOOP, "", "", ""},
      {d + "/a/f/g", true, ENOTDIR, "", "", ""},
      {d + "/missing/f", true, ENOENT, "", "", ""},
      {d + "/a/missing", true, 0, d + "/a", "missing", d + "/a/missing"},
      {"", true, ENOENT, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.follow_last ? "" : " (last name not followed)"));
    // Cleared so that an errno left by an earlier case cannot pass for this one's.
    errno = 0;
    auto place = F::open_parent(c.path, c.follow_last);
    if (c.err) {
      EXPECT_FALSE(place);
      EXPECT_EQ(errno, c.err);
      continue;
    }
    ASSERT_TRUE(place);
    struct stat st {};
    ASSERT_EQ(fstat(place->dir.fd(), &st), 0);
    EXPECT_EQ(st.st_ino, inode_of(c.folder));
    EXPECT_EQ(place->name, c.name);
    EXPECT_EQ(place->path, c.text);
  }
  // A chain at the last name that never ends is given up at one of its links.
  auto loop = F::open_parent(d + "/loop1", true);
  ASSERT_TRUE(loop);
  EXPECT_TRUE(loop->name == "loop1" || loop->name == "loop2") << loop->name;

  // A writer that is not root follows its own links and root's, and no one else's.
  ASSERT_EQ(chmod(d.c_str(), 0755), 0);
  Tavrin::Test::make_dirs(d + "/user/sub");
  ASSERT_EQ(chown((d + "/user").c_str(), Tavrin::Test::kUnprivilegedUid, Tavrin::Test::kUnprivilegedGid), 0);
  link("/nonexistent", "user/other", 1000);
  // The inodes are taken while still root, before the child gives up its rights.
  const ino_t sub = inode_of(d + "/user/sub"), a = inode_of(d + "/a");
  // The child's exit code names the step that failed, and 0 means all passed.
  EXPECT_EQ(Tavrin::Test::run_as_user([&] {
              auto folder_of = [](const string& path) -> ino_t {
                auto place = F::open_parent(path, true);
                struct stat st {};
                return place && fstat(place->dir.fd(), &st) == 0 ? st.st_ino : 0;
              };
              // Made by the child, so the link belongs to the ordinary user.
              if (symlink("sub", (d + "/user/own").c_str()) != 0) return 1;
              if (folder_of(d + "/user/own/f") != sub) return 2;
              if (folder_of(d + "/rel/f") != a) return 3;
              // The link points to a path that does not exist, so following it would give ENOENT;
              // ELOOP shows that it was refused.
              return F::open_parent(d + "/user/other/f", true) || errno != ELOOP ? 4 : 0;
            }),
            0);
}

}  // namespace
