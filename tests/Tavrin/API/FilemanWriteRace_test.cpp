// The write roads of the file manager (uploads, the editor's save) and its loads against an
// account that plants links and swaps names of its home while the library works: nothing
// outside the home is written, moved, removed or re-moded, a root caller leaves the account's
// files to the account, and a FIFO never stalls a load.
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <tuple>

#include "Tavrin/API.hpp"
#include "Tavrin/Binaries.hpp"
#include "Tavrin/Encoding.hpp"
#include "Tavrin/Form.hpp"
#include "Tavrin/Result.hpp"
#include "tests/Tavrin/API/FilemanFixture.hpp"
#include "tests/support/Child.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Swap.hpp"

using namespace Tavrin;
using std::string;

namespace {

// The account's ids; a root test hands the home to them.
constexpr uid_t kAccountUid = 1000;
constexpr gid_t kAccountGid = 1000;
// Calls made while the swapping child runs; the faults these tests guard against showed within
// a dozen calls.
constexpr int kTries = 300;

uid_t g_chown_uid;
gid_t g_chown_gid;
int chown_entry(const char* path, const struct stat*, int, struct FTW*) {
  return ::lchown(path, g_chown_uid, g_chown_gid);
}

// What lies below a folder: name -> (mode with type, owner, content or link text).
using Snapshot = std::map<string, std::tuple<mode_t, uid_t, string>>;
int snap_entry(const char* path, const struct stat* st, int, struct FTW*);
Snapshot* g_snap;
string g_snap_root;
int snap_entry(const char* path, const struct stat* st, int, struct FTW*) {
  string body;
  if (S_ISREG(st->st_mode)) {
    body = Tavrin::Test::read_file(path);
  } else if (S_ISLNK(st->st_mode)) {
    char buf[4096];
    ssize_t n = ::readlink(path, buf, sizeof buf);
    body.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  (*g_snap)[string(path).substr(g_snap_root.size())] = {st->st_mode, st->st_uid, body};
  return 0;
}
Snapshot snapshot(const string& dir) {
  Snapshot s;
  g_snap = &s;
  g_snap_root = dir;
  ::nftw(dir.c_str(), snap_entry, 16, FTW_PHYS);
  return s;
}

class FilemanWriteRace : public ::testing::Test, public Test::FilemanHome {
 protected:
  FilemanWriteRace() {
    Tavrin::Test::make_dirs(outside);
    Tavrin::Test::write_file(outside + "/secret", "secret", 0600);
    Tavrin::Test::make_dirs(outside + "/other-tmp", 0700);
    // As root, the home is the account's and the library acts with the account's ids.
    if (::geteuid() == 0) own(home, kAccountUid, kAccountGid);
  }

  static void own(const string& path, uid_t uid, gid_t gid) {
    g_chown_uid = uid;
    g_chown_gid = gid;
    ::nftw(path.c_str(), chown_entry, 16, FTW_PHYS);
  }
  // The owner a stored file must have.
  static uid_t account_uid() { return ::geteuid() == 0 ? kAccountUid : ::geteuid(); }

  std::shared_ptr<Result> call(std::string_view fn, Map args) { return API::execute("Fileman", fn, args); }

  string temp(const string& content) {
    auto [path, handle] = Form::gettmpfile(home);
    Tavrin::Test::write_file(path, content, 0600);
    return path;
  }
  static Map upload_of(const string& name, const string& path) {
    return Map{{"file-" + name, Value(path)}, {"file-" + name + "-key", Value("upload")}};
  }
  // A link of the account's (as an account plants it).
  void plant_link(const string& target, const string& at) {
    ::unlink(at.c_str());
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    if (::geteuid() == 0) ::lchown(at.c_str(), kAccountUid, kAccountGid);
  }
  static bool is_link(const string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  static struct stat lstat_of(const string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
  }

  // kTries uploads onto docs/up.txt while the account swaps it with a link to a file outside.
  void uploads_while_swapped() {
    const string up = home + "/docs/up.txt", lnk = home + "/docs/.l";
    Map args{{"dir", Value("docs")}, {"overwrite", Value(1)}, {"permissions", Value("777")}};
    plant_link(outside + "/secret", lnk);
    Tavrin::Test::Swapper swap(up, lnk);
    for (int i = 0; i < kTries; ++i) {
      // A rename onto the link's name removes the link: the account plants it again.
      if (!is_link(up) && !is_link(lnk)) plant_link(outside + "/secret", lnk);
      args.set("files", Value(upload_of("up.txt", temp("try"))));
      call("upload_files", args);
    }
  }
  // kTries saves of docs/s.txt while the account swaps it with a link to a path outside.
  void saves_while_leaf_swapped() {
    const string s = home + "/docs/s.txt", lnk = home + "/docs/.s";
    Map args{{"dir", Value("docs")}, {"file", Value("s.txt")}, {"content", Value("PWNED")}};
    plant_link(outside + "/pwned", lnk);
    Tavrin::Test::Swapper swap(s, lnk);
    for (int i = 0; i < kTries; ++i) {
      if (!is_link(s) && !is_link(lnk)) plant_link(outside + "/pwned", lnk);
      call("save_file_content", args);
    }
  }
  // kTries saves (plain and template) into w while the account swaps it with a link to outside.
  void saves_while_folder_swapped() {
    plant_link(outside, home + "/wl");
    Tavrin::Test::Swapper swap(home + "/w", home + "/wl");
    for (int i = 0; i < kTries; ++i) {
      call("save_file_content", {{"dir", Value("w")}, {"file", Value("n.txt")}, {"content", Value("PWNED")}});
      call("save_file_content", {{"dir", Value("w")},
                                 {"file", Value("p" + std::to_string(i) + ".html")},
                                 {"filetype", Value("template")},
                                 {"content", Value("PWNED")}});
    }
  }

  string outside = root.path("/outside");
  // No virus scanner: every upload passes.
  Local<std::vector<std::pair<string, string>>> scanner_{Binaries::settings._OVERRIDES,
                                                         {{"clamdscan", "/nonexistent"}}};
};

}  // namespace

// Item: the mode of a stored upload goes to the upload, never through a link swapped in at its
// name; the upload belongs to the account.
TEST_F(FilemanWriteRace, UploadModeChangeNeverFollowsASwappedLink) {
  const string up = home + "/docs/up.txt";
  Tavrin::Test::write_file(up, "old");
  if (::geteuid() == 0) ::lchown(up.c_str(), kAccountUid, kAccountGid);
  Map args{{"dir", Value("docs")}, {"overwrite", Value(1)}, {"permissions", Value("777")}};

  args.set("files", Value(upload_of("up.txt", temp("first"))));
  auto r = call("upload_files", args);
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(Tavrin::Test::read_file(up), "first");
  EXPECT_EQ(lstat_of(up).st_mode & 07777, 0777u);
  EXPECT_EQ(lstat_of(up).st_uid, account_uid()) << "the stored upload is the account's";

  const Snapshot before = snapshot(outside);
  uploads_while_swapped();
  EXPECT_EQ(snapshot(outside), before) << "nothing outside the home changed";
}

// Item: the form's temporary folder is the home's own: a link in its place or a folder of
// someone else is refused, and a missing one is made 0700.
TEST_F(FilemanWriteRace, TemporaryFolderIsTheAccountsOwn) {
  const string tmp = home + "/tmp";
  const Snapshot before = snapshot(outside);
  plant_link(outside + "/other-tmp", tmp);
  EXPECT_ANY_THROW(Form::gettmpfile(home)) << "a link in the folder's place";
  EXPECT_EQ(snapshot(outside), before);

  ::unlink(tmp.c_str());
  Tavrin::Test::make_dirs(tmp, 0755);
  if (::geteuid() == 0) {
    ::chown(tmp.c_str(), 4242, 4242);
    EXPECT_ANY_THROW(Form::gettmpfile(home)) << "a folder of another user";
  }
  ::rmdir(tmp.c_str());

  auto [path, fh] = Form::gettmpfile(home);
  EXPECT_EQ(path.rfind(tmp + "/Tavrin.uploaded.", 0), 0u) << path;
  EXPECT_EQ(lstat_of(tmp).st_mode & 07777, 0700u);
  EXPECT_EQ(lstat_of(tmp).st_uid, account_uid());
  EXPECT_EQ(lstat_of(path).st_uid, account_uid());

  // A swap of the folder with a link while temporary files are made: none lands outside.
  plant_link(outside + "/other-tmp", home + "/tmp-link");
  {
    Tavrin::Test::Swapper swap(tmp, home + "/tmp-link");
    for (int i = 0; i < kTries; ++i) {
      try {
        Form::gettmpfile(home);
      } catch (const std::exception&) {
      }
    }
  }
  EXPECT_EQ(snapshot(outside), before);
  Form::remove_unconsumed_uploads();
}

// Item: only the account's own temporary files are taken or deleted, known by descriptor.
TEST_F(FilemanWriteRace, UploadsTakeOnlyTheAccountsTemporaryFiles) {
  const string theirs_a = outside + "/other-tmp/Tavrin.uploaded.AAAAAAAAAAAAAAAA.upload";
  const string theirs_b = outside + "/other-tmp/Tavrin.uploaded.BBBBBBBBBBBBBBBB.upload";
  Tavrin::Test::write_file(theirs_a, "their a", 0600);
  Tavrin::Test::write_file(theirs_b, "their b", 0600);
  if (::geteuid() == 0) own(outside + "/other-tmp", 4242, 4242);

  // A working upload first: it makes the real temporary folder.
  auto r = call("upload_files", {{"dir", Value("docs")}, {"files", Value(upload_of("ok.txt", temp("ok")))}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(Tavrin::Test::read_file(home + "/docs/ok.txt"), "ok");

  // The temporary folder swapped for a link to another user's.
  ASSERT_EQ(::rename((home + "/tmp").c_str(), (home + "/tmp.real").c_str()), 0);
  plant_link(outside + "/other-tmp", home + "/tmp");
  const Snapshot before = snapshot(outside);
  r = call(
      "upload_files",
      {{"dir", Value("docs")},
       {"files", Value(upload_of("stolen.txt", home + "/tmp/" + theirs_a.substr(theirs_a.rfind('/') + 1)))}});
  EXPECT_EQ(r->status(), 0);
  r = call("upload_files",
           {{"dir", Value("docs")},
            {"files", Value(upload_of("..", home + "/tmp/" + theirs_b.substr(theirs_b.rfind('/') + 1)))}});
  EXPECT_EQ(r->status(), 0);
  EXPECT_EQ(snapshot(outside), before) << "their files were neither moved nor deleted";
  EXPECT_FALSE(std::ifstream(home + "/docs/stolen.txt").good());

  // In the real folder, a file of another user is not taken either.
  ::unlink((home + "/tmp").c_str());
  ASSERT_EQ(::rename((home + "/tmp.real").c_str(), (home + "/tmp").c_str()), 0);
  if (::geteuid() == 0) {
    const string foreign = home + "/tmp/Tavrin.uploaded.CCCCCCCCCCCCCCCC.upload";
    Tavrin::Test::write_file(foreign, "foreign", 0600);
    ::chown(foreign.c_str(), 4242, 4242);
    r = call("upload_files", {{"dir", Value("docs")}, {"files", Value(upload_of("f.txt", foreign))}});
    EXPECT_EQ(r->status(), 0);
    EXPECT_EQ(Tavrin::Test::read_file(foreign), "foreign");
  }
}

// Item: the editor's save replaces the file in its folder, never writing through a link
// swapped in at its name; the mode kept is the file's own.
TEST_F(FilemanWriteRace, SaveNeverWritesThroughASwappedLeaf) {
  const string s = home + "/docs/s.txt";
  Tavrin::Test::write_file(s, "old", 0640);
  if (::geteuid() == 0) ::lchown(s.c_str(), kAccountUid, kAccountGid);
  Map args{{"dir", Value("docs")}, {"file", Value("s.txt")}, {"content", Value("saved")}};
  auto r = call("save_file_content", args);
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(Tavrin::Test::read_file(s), "saved");
  EXPECT_EQ(lstat_of(s).st_mode & 07777, 0640u);
  EXPECT_EQ(lstat_of(s).st_uid, account_uid()) << "the saved file is the account's";

  const Snapshot before = snapshot(outside);
  saves_while_leaf_swapped();
  EXPECT_EQ(snapshot(outside), before) << "nothing outside the home was written";
}

// Item: the save writes into the folder it checked, never into one swapped in for it; the
// template link is made there too.
TEST_F(FilemanWriteRace, SaveNeverWritesIntoASwappedFolder) {
  Tavrin::Test::make_dirs(home + "/w");
  if (::geteuid() == 0) own(home + "/w", kAccountUid, kAccountGid);
  auto r =
      call("save_file_content", {{"dir", Value("w")}, {"file", Value("n.txt")}, {"content", Value("n")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  r = call("save_file_content", {{"dir", Value("w")},
                                 {"file", Value("page.html")},
                                 {"filetype", Value("template")},
                                 {"content", Value("<p>")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_TRUE(is_link(home + "/w/page.html"));
  EXPECT_EQ(Tavrin::Test::read_file(home + "/w/page.html.tmpl"), "<p>");
  EXPECT_EQ(lstat_of(home + "/w/page.html").st_uid, account_uid());

  const Snapshot before = snapshot(outside);
  saves_while_folder_swapped();
  EXPECT_EQ(snapshot(outside), before) << "nothing outside the home was written";
}

// The same swaps by a process that is the account itself, with a folder outside the home that
// the account may write: the kernel's checks do not help there, the descriptors must.
TEST_F(FilemanWriteRace, AsTheAccountNothingOutsideChangesEither) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to the account";
  Tavrin::Test::write_file(home + "/docs/up.txt", "old");
  Tavrin::Test::write_file(home + "/docs/s.txt", "old");
  Tavrin::Test::make_dirs(home + "/w");
  own(home, Tavrin::Test::kUnprivilegedUid, Tavrin::Test::kUnprivilegedGid);
  own(outside, Tavrin::Test::kUnprivilegedUid, Tavrin::Test::kUnprivilegedGid);
  ::chmod(root.root().c_str(), 0755);
  const Snapshot before = snapshot(outside);
  int rc = Tavrin::Test::run_as_user([&] {
    auto r =
        call("save_file_content", {{"dir", Value("w")}, {"file", Value("n.txt")}, {"content", Value("n")}});
    if (r->status() != 1) return 2;
    uploads_while_swapped();
    saves_while_leaf_swapped();
    saves_while_folder_swapped();
    return snapshot(outside) == before ? 0 : 1;
  });
  EXPECT_EQ(rc, 0) << "1: something outside the home changed";
  EXPECT_EQ(snapshot(outside), before);
}

// Item: a FIFO in place of a file (or reached through a link of the home) is refused with a
// clear error, also when its character set is to be guessed. A hang ends the child by its alarm.
TEST_F(FilemanWriteRace, LoadOfAFifoIsRefusedWithoutWaiting) {
  Tavrin::Test::write_file(root.path(Encoding::DETECTOR),
                           Tavrin::Test::read_file(string(TAVRIN_SOURCE_DIR) + "/libexec/charset-guesser"),
                           0755);
  ASSERT_EQ(::mkfifo((home + "/docs/pipe").c_str(), 0644), 0);
  ::symlink((home + "/docs/pipe").c_str(), (home + "/pipe-link").c_str());
  struct Case {
    const char* dir;
    const char* file;
    const char* from;
  } cases[] = {{"docs", "pipe", ""}, {"", "pipe-link", ""}, {"docs", "pipe", "_DETECT_"}};
  for (const auto& c : cases) {
    pid_t pid = Tavrin::Test::spawn([&] {
      // Guards a hang only.
      ::alarm(60);
      auto r = call("get_file_content",
                    {{"dir", Value(c.dir)}, {"file", Value(c.file)}, {"from_charset", Value(c.from)}});
      return r->status() == 0 && r->errors_as_string().find("not a regular file") != string::npos ? 0 : 1;
    });
    EXPECT_EQ(Tavrin::Test::wait_child(pid), 0) << c.file << " " << c.from;
  }
  // The same loads of a regular file work.
  Tavrin::Test::write_file(home + "/docs/plain", "text\n");
  auto r = call("get_file_content",
                {{"dir", Value("docs")}, {"file", Value("plain")}, {"from_charset", Value("_DETECT_")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(to_text(*r->data().as_map().find("from_charset")), "us-ascii");
}

// Smaller mends: the set reported is the set written, and a file named "0" is a file name.
TEST_F(FilemanWriteRace, SaveReportsTheSetItWroteAndZeroIsAName) {
  auto r = call("save_file_content", {{"file", Value("euro.txt")},
                                      {"content", Value("\xE2\x82\xAC")},
                                      {"from_charset", Value("utf-8")},
                                      {"to_charset", Value("iso-8859-1")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(Tavrin::Test::read_file(home + "/euro.txt"), "\xE2\x82\xAC");
  EXPECT_EQ(to_text(*r->data().as_map().find("to_charset")), "utf-8") << "the UTF-8 bytes were written";

  r = call("save_file_content", {{"file", Value("0")}, {"content", Value("zero")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  r = call("get_file_content", {{"file", Value("0")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(to_text(*r->data().as_map().find("content")), "zero");
}
