// A root transaction on a file of the account (an .htaccess in its home) acts for the account:
// the account's link at the file or on the way is not followed, and the account's swap of the
// file's folder for a link after the open changes nothing outside the home.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Transaction/File/Raw.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"
#include "tests/support/Watchdog.hpp"

namespace TF = Tavrin::Transaction::File;
using namespace Tavrin::Test;

namespace {

// What a folder holds: each entry's mode, owner and contents (a link's text), one level deep.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st {};
    lstat(path.c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
    if (S_ISREG(st.st_mode)) what += read_file(path);
    if (S_ISDIR(st.st_mode))
      for (const auto& [n, w] : snapshot(path)) what += "[" + n + ": " + w + "]";
    out[name] = what;
  }
  if (d) closedir(d);
  return out;
}

class TransactionLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!can_drop_privileges()) GTEST_SKIP() << "needs root to act for an account";
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    make_dirs(home, 0755);
    ASSERT_EQ(chown(home.c_str(), kUnprivilegedUid, kUnprivilegedGid), 0);
    make_dirs(outside + "/dir", 0755);
    write_file(outside + "/target", "root data\n", 0644);
    write_file(outside + "/dir/.htaccess", "root data\n", 0644);
    before = snapshot(outside);
  }
  // Runs fn as the account, which owns the home.
  static void as_account(const std::function<int()>& fn) { ASSERT_EQ(run_as_user(fn), 0); }

  TempDir root;
  std::string home = root / "home";
  std::string outside = root / "outside";
  std::map<std::string, std::string> before;
};

// The account's link at the file, or at its folder, to a root file or folder outside the home.
TEST_F(TransactionLinks, TheAccountsLinksAreRefused) {
  const std::string html = home + "/public_html";
  struct Case {
    const char* what;
    std::function<int()> plant, remove;
  };
  const Case cases[] = {
      {"a link at the file",
       [&] {
         return mkdir(html.c_str(), 0755) ||
                symlink((outside + "/target").c_str(), (html + "/.htaccess").c_str());
       },
       [&] { return unlink((html + "/.htaccess").c_str()) || rmdir(html.c_str()); }},
      {"a link at its folder", [&] { return symlink((outside + "/dir").c_str(), html.c_str()); },
       [&] { return unlink(html.c_str()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    as_account(c.plant);
    try {
      auto t = TF::Raw::open({.path = html + "/.htaccess"});
      if (t) {
        t->substr(t->text().size(), 0, std::string("appended by root\n"));
        t->save_and_close_or_die();
      }
      ADD_FAILURE() << "the transaction opened through the account's link";
    } catch (const Tavrin::Exceptions::IO::FileOpenError& e) {
      EXPECT_EQ(e.error_number(), ELOOP) << e.to_string();
    }
    EXPECT_EQ(snapshot(outside), before) << "nothing outside the home was written, re-moded or created";
    as_account(c.remove);
  }

  // A link of root's own is followed to its end, and stays.
  write_file(home + "/real", "mine\n", 0644);
  ASSERT_EQ(mkdir(html.c_str(), 0755), 0);
  ASSERT_EQ(symlink("../real", (html + "/.htaccess").c_str()), 0);
  {
    auto t = TF::Raw::open({.path = html + "/.htaccess", .permissions = 0644});
    ASSERT_TRUE(t);
    t->set_data(Tavrin::Value("replaced\n"));
    EXPECT_TRUE(t->save_and_close_or_die());
  }
  EXPECT_EQ(read_file(home + "/real"), "replaced\n");
  struct stat st {};
  ASSERT_EQ(lstat((html + "/.htaccess").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(snapshot(home).size(), 2u) << "no lock or temporary file is left beside the file or the link";
}

// After the open, the account renames the file's folder away and puts a link to a root folder
// outside in its place: the saves (in place and by replacement) and the close act on the folder
// that was opened.
TEST_F(TransactionLinks, AFolderSwappedAfterTheOpenKeepsTheWork) {
  const std::string html = home + "/public_html", away = home + "/public_html.away";
  as_account([&] {
    if (mkdir(html.c_str(), 0755) != 0) return 1;
    write_file(html + "/.htaccess", "old\n", 0644);
    return 0;
  });
  // In a child under a watchdog: a lock left behind would make the next open wait.
  const int rc = under_watchdog([&] {
    auto t = TF::Raw::open(
        {.path = html + "/.htaccess", .ownership = std::make_pair(kUnprivilegedUid, kUnprivilegedGid)});
    if (!t || t->text() != "old\n") return 10;
    if (run_as_user([&] {
          return rename(html.c_str(), away.c_str()) || symlink((outside + "/dir").c_str(), html.c_str());
        }) != 0)
      return 11;
    t->substr(t->text().size(), 0, std::string("in place\n"));
    if (!t->save_or_die()) return 12;
    t->set_data(Tavrin::Value("replaced\n"));
    if (!t->save_or_die()) return 13;
    return t->close_or_die() ? 0 : 14;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(snapshot(outside), before) << "nothing outside the home was written, re-moded or created";
  EXPECT_EQ(read_file(away + "/.htaccess"), "replaced\n");
  struct stat st {};
  ASSERT_EQ(stat((away + "/.htaccess").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUnprivilegedUid);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(snapshot(away).size(), 1u) << "the lock file and every temporary name were removed";
}

}  // namespace
