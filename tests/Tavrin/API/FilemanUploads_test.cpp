// Uploads through the call frame: the form reader's temporary files moved into the account.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "Tavrin/API.hpp"
#include "Tavrin/Binaries.hpp"
#include "Tavrin/Form.hpp"
#include "Tavrin/Result.hpp"
#include "tests/Tavrin/API/FilemanFixture.hpp"

using namespace Tavrin;
using std::string;

namespace {

using Overrides = std::vector<std::pair<string, string>>;

// Runs upload_files on temporary files made by the form reader, with a shell script in place of
// the virus scanner. temp() makes a file, files() lays out the form map that names it, upload()
// makes the call, and record() picks one upload's outcome from the result. The call moves the
// process into the target folder, so the working directory is saved at construction and restored
// in the destructor, before the fixture root in the base class is destroyed.
class FilemanUploads : public ::testing::Test, public Test::FilemanHome {
 protected:
  // The script takes the file to scan from its fourth argument, so it depends on the order of the
  // scan command's arguments. It is written under the fixture root at the folder that scanner_
  // names.
  FilemanUploads() {
    char buf[PATH_MAX];
    cwd_ = ::getcwd(buf, sizeof buf) ? buf : "/";
    // A scan client that finds "VIRUS" in a file, cannot read files holding "NOACCESS", and
    // passes anything else.
    root.write("/opt/scan/clamdscan",
               "#!/bin/sh\n"
               "if grep -q VIRUS \"$4\"; then echo \"$4: Test.Sig FOUND\";\n"
               "elif grep -q NOACCESS \"$4\"; then echo \"ERROR: Can't access file $4\";\n"
               "else echo \"$4: OK\"; fi\n",
               0755);
  }
  ~FilemanUploads() override { (void)::chdir(cwd_.c_str()); }

  // A temporary upload file as the form reader makes it.
  string temp(const string& content) {
    auto [path, handle] = Form::gettmpfile(home);
    Tavrin::Test::write_file(path, content, 0600);
    return path;
  }
  // The files map of uploads: name -> temporary path, with the field keys beside them.
  static Map files(const std::vector<std::pair<string, string>>& uploads) {
    // An upload "a" gives two entries, "file-a" with the path and "file-a-key" with the field key.
    // The second must not be counted as another upload.
    Map m;
    for (const auto& [name, path] : uploads) {
      m.set("file-" + name, Value(path));
      m.set("file-" + name + "-key", Value("upload"));
    }
    return m;
  }
  std::shared_ptr<Result> upload(Map args) { return API::execute("Fileman", "upload_files", args); }

  // The index follows the byte order of the map's keys, not the order in which a test lists its
  // uploads. The result must hold an uploads list.
  static const Map& record(const Result& r, std::size_t i) {
    return r.data().as_map().find("uploads")->as_list().at(i).as_map();
  }
  static string text(const Map& m, const char* key) {
    const Value* v = m.find(key);
    return v ? (v->is_undef() ? "<undef>" : to_text(*v)) : "<absent>";
  }
  // Gives 0 when the file cannot be examined, so a comparison with a real mode fails rather than
  // reading an unset stat.
  static mode_t mode_of(const string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  string cwd_;
  // Maps the scanner's name to the folder that holds the script, for this fixture's lifetime.
  Local<Overrides> scanner_{Binaries::settings._OVERRIDES, Overrides{{"clamdscan", "/opt/scan"}}};
};

}  // namespace

// Both slash and backslash separate, and trailing separators are dropped first: "a\b/c\\" loses
// its tail and gives "c". A path of separators alone gives an empty name, while ".." comes through
// unchanged and is left for the upload itself to refuse.
TEST(FilemanUploadName, LastPieceOfAnyKindOfPath) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"x.txt", "x.txt"},
      {"C:\\Docs\\x.txt", "x.txt"},
      {"/a/b/c.png", "c.png"},
      {"dir/", "dir"},
      {"a\\b/c\\\\", "c"},
      {"", ""},
      {"///", ""},
      {"..", ".."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(API::Fileman::_get_filename_from_path_os_agnostic(c.path), c.name) << c.path;
}

TEST_F(FilemanUploads, StoresEachUploadInKeyOrderWithThePermissions) {
  string a = temp("alpha"), b = temp("bb"), win = temp("windows");
  // Neither new nor new/sub exists in the fixture, so the call has to create the whole path.
  auto r = upload({{"dir", Value("new/sub")},
                   {"permissions", Value("755")},
                   {"files", Value(files({{"b", b}, {"a", a}, {"C:\\Docs\\x.txt", win}}))}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(r->errors_as_string(), "");
  const Map& data = r->data().as_map();
  EXPECT_EQ(text(data, "succeeded"), "3");
  EXPECT_EQ(text(data, "failed"), "0");
  EXPECT_EQ(text(data, "warned"), "0");
  EXPECT_EQ(text(data, "diskinfo"), "<absent>");
  std::vector<string> order;
  for (std::size_t i = 0; i < 3; ++i) order.push_back(text(record(*r, i), "file"));
  // Capital C (0x43) sorts before a (0x61), so the Windows path comes first although it was listed
  // last.
  EXPECT_EQ(order, (std::vector<string>{"x.txt", "a", "b"}))
      << "keys in byte order; a Windows path gives its leaf";

  const string folder = home + "/new/sub";
  EXPECT_EQ(Tavrin::Test::read_file(folder + "/a"), "alpha");
  EXPECT_EQ(Tavrin::Test::read_file(folder + "/x.txt"), "windows");
  EXPECT_EQ(mode_of(folder + "/b"), 0755u);
  // Record 1 is upload "a", since x.txt holds index 0; its size 5 is the length of "alpha".
  const Map& first = record(*r, 1);
  EXPECT_EQ(text(first, "size"), "5");
  EXPECT_EQ(text(first, "status"), "1");
  EXPECT_NE(text(first, "reason").find("“a”"), string::npos) << text(first, "reason");
  EXPECT_TRUE(first.find("warnings")->as_list().empty());
  for (const auto& t : {a, b, win}) EXPECT_NE(::access(t.c_str(), F_OK), 0) << "the temporary file moved";
  char buf[PATH_MAX];
  EXPECT_EQ(string(::getcwd(buf, sizeof buf)), folder) << "the process works in the target folder";
}

TEST_F(FilemanUploads, RefusedUploadsAreReportedAndTheirTemporaryFilesRemoved) {
  Tavrin::Test::write_file(home + "/docs/taken", "old");
  string bad_name = temp("x"), virus = temp("VIRUS"), taken = temp("new"), unreadable = temp("NOACCESS");
  string outside = home + "/docs/mine";
  Tavrin::Test::write_file(outside, "keep");
  // One upload for each way to fail: a name that is no file name, a scanner hit, a name already
  // taken, a temporary file that is not there, and a path that is not an upload's temporary file.
  // The sixth is stored, because a scanner that cannot read the file does not count as a hit.
  Map f = files({{"..", bad_name},
                 {"evil.exe", virus},
                 {"taken", taken},
                 {"gone", home + "/tmp/Tavrin.uploaded.missing.upload"},
                 {"stolen", outside},
                 {"scanner-could-not-read", unreadable}});
  auto r = upload({{"dir", Value("docs")}, {"files", Value(f)}});
  // The call succeeds as soon as one upload is stored; failures of the others appear only in the
  // counts and records.
  ASSERT_EQ(r->status(), 1) << "one upload was stored: " << r->errors_as_string();
  const Map& data = r->data().as_map();
  EXPECT_EQ(text(data, "succeeded"), "1");
  EXPECT_EQ(text(data, "failed"), "5");

  // Rows are in the byte order of the names, because the loop below pairs row i with record i.
  struct Want {
    const char* file;
    const char* status;
    const char* reason_part;
  } want[] = {
      {"..", "0", "“..”"},         {"evil.exe", "0", "Test.Sig FOUND"},
      {"gone", "0", "“gone”"},     {"scanner-could-not-read", "1", "uploaded"},
      {"stolen", "0", "“stolen”"}, {"taken", "0", "already exists"},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const Map& rec = record(*r, i);
    EXPECT_EQ(text(rec, "file"), want[i].file);
    EXPECT_EQ(text(rec, "status"), want[i].status) << want[i].file;
    EXPECT_NE(text(rec, "reason").find(want[i].reason_part), string::npos) << text(rec, "reason");
    // A refused upload has an undef size, which keeps it apart from a stored file of zero bytes.
    if (want[i].status[0] == '0') {
      EXPECT_EQ(text(rec, "size"), "<undef>");
    }
  }
  // The unreadable file is left out of this list since it was stored, not refused.
  for (const auto& t : {bad_name, virus, taken})
    EXPECT_NE(::access(t.c_str(), F_OK), 0) << t << " was removed";
  EXPECT_EQ(Tavrin::Test::read_file(home + "/docs/taken"), "old");
  EXPECT_EQ(Tavrin::Test::read_file(outside), "keep")
      << "a path outside the upload folder is neither moved nor deleted";
  EXPECT_NE(::access((home + "/docs/stolen").c_str(), F_OK), 0);
  EXPECT_NE(::access((home + "/docs/evil.exe").c_str(), F_OK), 0);
}

TEST_F(FilemanUploads, OverwriteReplacesAndSaysSo) {
  Tavrin::Test::write_file(home + "/docs/report.txt", "old");
  string t = temp("new one");
  // Without overwrite this would be refused as "already exists", like the taken file in the test
  // above.
  auto r =
      upload({{"dir", Value("docs")}, {"overwrite", Value(1)}, {"files", Value(files({{"report.txt", t}}))}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(Tavrin::Test::read_file(home + "/docs/report.txt"), "new one");
  EXPECT_EQ(mode_of(home + "/docs/report.txt"), 0644u) << "the default permissions";
  EXPECT_NE(text(record(*r, 0), "reason").find("replaced"), string::npos) << text(record(*r, 0), "reason");
}

TEST_F(FilemanUploads, PermissionsAreCheckedBeforeAnyFileIsTouched) {
  // The values fail in different ways: digits outside octal, too few digits, too many, a hex
  // prefix, and letters. Three or four octal digits are accepted, as "755" and "0600" show.
  for (const char* bad : {"0999", "7", "10755", "0x755", "rwx"}) {
    string t = temp("data");
    auto r = upload({{"permissions", Value(bad)}, {"files", Value(files({{"p.txt", t}}))}});
    EXPECT_EQ(r->status(), 0) << bad;
    EXPECT_NE(r->errors_as_string().find(bad), string::npos) << r->errors_as_string();
    // The refusal comes before the upload is moved or deleted, unlike a refusal of a single file,
    // which removes its temporary file.
    EXPECT_EQ(Tavrin::Test::read_file(t), "data")
        << bad << ": the temporary file stays for the request's clean-up";
    EXPECT_NE(::access((home + "/p.txt").c_str(), F_OK), 0);
  }
  string t = temp("data");
  auto r = upload({{"permissions", Value("0600")}, {"files", Value(files({{"p.txt", t}}))}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(mode_of(home + "/p.txt"), 0600u);
}

TEST_F(FilemanUploads, ArgumentsFallBackToTheAccountForm) {
  Tavrin::Test::write_file(home + "/docs/a-key", "old");
  // An upload whose own name ends in "-key" is an upload, not a field key, when no upload of the
  // shorter name exists.
  Map form = files({{"a-key", temp("new")}});
  form.set("dir", Value("docs"));
  form.set("overwrite", Value("1"));
  form.set("get_disk_info", Value("1"));
  // Has no "file-" prefix, so it must not add to the single upload counted below.
  form.set("plain", Value("ignored"));
  // The provider holds its own copy of the form. The call below passes no arguments, so the
  // folder, the overwrite flag and the files can only come from here; overwrite is needed because
  // docs/a-key already exists.
  Local guard(API::Fileman::settings.form, std::function<Map()>([form] { return form; }));
  auto r = upload({});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(r->data().as_map().find("uploads")->as_list().size(), 1u);
  EXPECT_EQ(Tavrin::Test::read_file(home + "/docs/a-key"), "new");
  EXPECT_NE(text(r->data().as_map(), "diskinfo"), "<absent>") << "asked for through the form";
}

TEST_F(FilemanUploads, NoUploadsOrNoneStored) {
  // Neither entry is an upload: "dir" lacks the prefix and "file-" has no name after it. The
  // failed result still carries an uploads list, which is empty.
  auto none = upload({{"files", Value(Map{{"dir", Value("x")}, {"file-", Value("")}})}});
  EXPECT_EQ(none->status(), 0);
  EXPECT_NE(none->errors_as_string().find("No files"), string::npos) << none->errors_as_string();
  EXPECT_TRUE(none->data().as_map().find("uploads")->as_list().empty());

  // When no upload is stored the whole call fails, yet its data still holds the counts, so a
  // caller can report each failure.
  auto all_failed = upload({{"files", Value(files({{"v", temp("VIRUS")}}))}});
  EXPECT_EQ(all_failed->status(), 0);
  EXPECT_NE(all_failed->errors_as_string().find("None of the files"), string::npos)
      << all_failed->errors_as_string();
  EXPECT_EQ(text(all_failed->data().as_map(), "failed"), "1");
}
