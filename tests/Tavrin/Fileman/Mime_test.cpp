// MIME types and icon names of listed entries.
#include "Tavrin/Fileman/Mime.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "tests/support/Fixture.hpp"

using namespace Tavrin;
using namespace Tavrin::Fileman::Mime;
namespace T = Tavrin::Test;

namespace {

// Builds a home with an entry for each kind of classification and replaces the server and account
// maps with short fixed ones. An answer depends on three things set up here: the extension lists,
// the icons on disk and, for the scripts, the file's content.
class FilemanMime : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    // These icons steer the results. There is none for image-jpeg or application-x-weird, so
    // photo.jpg and data.weird get a generic type, while their raw type keeps what the map says.
    for (const char* icon : {"text-html", "application-x-cgi", "package-x-generic", "text-x-generic",
                             "image-x-generic", "home-folder", "text-cgi"})
      T::write_file(icon_folder("basic") + "/" + icon + ".png", "");
    T::write_file(home + "/index.html", "<p>");
    T::write_file(home + "/backup.tgz", "x");
    T::write_file(home + "/script.cgi", "#!/bin/sh\necho hi\n");
    // The explicit length 7 keeps the zero bytes; without it the string would end after "\x7f" and
    // "ELF", at 4 bytes. The literal is split because the E would otherwise be read as another
    // digit of the hex escape.
    T::write_file(home + "/binary.cgi", std::string("\x7f"
                                                    "ELF\0\0\x01",
                                                    7));
    T::write_file(home + "/photo.jpg", "x");
    T::write_file(home + "/notes", "x");
    T::write_file(home + "/data.weird", "x");
    T::make_dirs(home + "/docs");
    ::symlink((home + "/docs").c_str(), (home + "/docs-link").c_str());
  }
  void TearDown() override { reset_process_state(); }

  T::FixtureRoot root;
  std::string home = root.path("/home/u");
  Local<std::function<SafeDir::Home::Context()>> home_guard{
      SafeDir::Home::settings.provider,
      SafeDir::Home::fixed({.homedir = home, .abshomedir = home, .uid = "1000"})};
  // Keys are types and values are space-separated extensions, the reverse of the joined map, which
  // goes from extension to type. ".jpg" has a dot so that its removal shows.
  Local<std::function<MimeMap()>> sys{settings.system_mime, [] {
                                        return MimeMap{{"text/html", "html htm"},
                                                       {"application/x-cgi", "cgi"},
                                                       {"image/jpeg", ".jpg jpeg"},
                                                       {"application/x-weird", "weird"}};
                                      }};
  // Claims only htm, which the server list gives to text/html; html stays with the server's type.
  Local<std::function<MimeMap()>> user{settings.user_mime, [] {
                                         return MimeMap{{"text/x-user-html", "htm"}};
                                       }};
};

}  // namespace

TEST_F(FilemanMime, MapJoinsServerAndAccountDefinitions) {
  const auto& map = get_mime_type_map();
  EXPECT_EQ(map.at("html"), "text/html");
  EXPECT_EQ(map.at("htm"), "text/x-user-html") << "the account's definition wins";
  EXPECT_EQ(map.at("jpg"), "image/jpeg") << "a leading dot is removed";
  // Keys are stored as written, with no upper-case variant added.
  EXPECT_EQ(map.count("HTML"), 0u);
}

TEST_F(FilemanMime, Classification) {
  const auto& map = get_mime_type_map();
  struct Case {
    const char* name;
    const char* type;
    // Two pairs of type and icon name: first the one to display, then the raw one. Each name is
    // its type with the slash turned into a dash.
    MimeType want;
  };
  // script.cgi and binary.cgi share an extension mapped to application/x-cgi, and only the text
  // one becomes text/cgi. backup.tgz is in neither list and still gets the package type. docs-link
  // is passed as a link but answers as the folder it points to.
  for (const auto& c : {
           Case{"index.html", "file", {"text/html", "text-html", "text/html", "text-html"}},
           Case{"backup.tgz",
                "file",
                {"package/x-generic", "package-x-generic", "package/x-generic", "package-x-generic"}},
           // A text script whose icon exists keeps its type as the raw type too.
           Case{"script.cgi", "file", {"text/cgi", "text-cgi", "text/cgi", "text-cgi"}},
           Case{"binary.cgi",
                "file",
                {"application/x-cgi", "application-x-cgi", "application/x-cgi", "application-x-cgi"}},
           Case{"photo.jpg", "file", {"image/x-generic", "image-x-generic", "image/jpeg", "image-jpeg"}},
           Case{"notes", "file", {"text/x-generic", "text-x-generic", "text/x-generic", "text-x-generic"}},
           Case{"data.weird",
                "file",
                {"text/x-generic", "text-x-generic", "application/x-weird", "application-x-weird"}},
           Case{"docs",
                "dir",
                {"httpd/unix-directory", "httpd-unix-directory", "httpd/unix-directory",
                 "httpd-unix-directory"}},
           Case{"docs-link",
                "link",
                {"httpd/unix-directory", "httpd-unix-directory", "httpd/unix-directory",
                 "httpd-unix-directory"}},
       }) {
    // The same answers whether the entry is resolved on its own or below a known real folder.
    for (std::string_view real_folder : {std::string_view(), std::string_view(home)}) {
      // The folder has a trailing slash here and none in the memo test; both forms must give the
      // same answers.
      MimeType m = get_mime_type(home + "/", c.name, c.type, map, true, false, real_folder);
      EXPECT_EQ(m.mimetype, c.want.mimetype) << c.name;
      EXPECT_EQ(m.mimename, c.want.mimename) << c.name;
      EXPECT_EQ(m.rawmimetype, c.want.rawmimetype) << c.name;
      EXPECT_EQ(m.rawmimename, c.want.rawmimename) << c.name;
    }
  }
}

TEST_F(FilemanMime, HomeFolderIconOnlyWhenTheThemeHasIt) {
  const auto& map = get_mime_type_map();
  // Cuts the last component off home, so that parent plus "u" names the home folder itself.
  std::string parent = home.substr(0, home.rfind('/'));
  MimeType m = get_mime_type(parent, "u", "dir", map);
  EXPECT_EQ(m.mimetype, "home-folder");
  // Only the displayed type changes for the home folder; the raw type stays that of a plain
  // folder.
  EXPECT_EQ(m.rawmimetype, std::string(kFolderType));
  EXPECT_TRUE(_get_loaded());
  // The table is keyed by full path and lists public_html although SetUp creates no such folder.
  EXPECT_EQ(_get_special_files().count(home + "/public_html"), 1u);

  // SetUp writes icons for "basic" only, so a load under "bare" finds none. The empty icon list
  // checked below shows that the icons loaded for the first call are no longer used.
  Local<std::function<std::string()>> theme(settings.theme, [] { return std::string("bare"); });
  m = get_mime_type(parent, "u", "dir", map, false, true);
  EXPECT_EQ(m.mimetype, std::string(kFolderType)) << "no such icon in the other theme";
  EXPECT_TRUE(_get_mime_images().empty());
}

TEST_F(FilemanMime, TheMemoOfAListingGivesTheSameAnswers) {
  const auto& map = get_mime_type_map();
  Cache cache(map);
  auto same = [](const MimeType& a, const MimeType& b) {
    return a.mimetype == b.mimetype && a.mimename == b.mimename && a.rawmimetype == b.rawmimetype &&
           a.rawmimename == b.rawmimename;
  };
  // Twice each: the second answer comes from the memo. The two scripts share their extension
  // but not their answer.
  for (int round = 0; round < 2; ++round)
    for (const char* name :
         {"index.html", "backup.tgz", "script.cgi", "binary.cgi", "photo.jpg", "notes", "data.weird"}) {
      std::string path = home + "/" + name;
      // The text check is handed over as a callback because the extension alone cannot settle a
      // .cgi file. A memo keyed by extension only would give binary.cgi the answer of script.cgi,
      // which comes first.
      const MimeType& memo = cache.file(path, [&] { return _looks_like_text(path); });
      EXPECT_TRUE(same(memo, get_mime_type(home, name, "file", map))) << name << " round " << round;
    }
  std::string parent = home.substr(0, home.rfind('/'));
  EXPECT_TRUE(same(cache.folder(home + "/docs"), get_mime_type(home, "docs", "dir", map)));
  // Asked between two plain folders on purpose of order: the remembered docs answer must not be
  // given for home, nor home's answer for docs afterwards.
  EXPECT_EQ(cache.folder(home).mimetype, "home-folder")
      << "a special folder is not the plain folders' answer";
  EXPECT_EQ(cache.folder(home + "/docs").mimetype, std::string(kFolderType));
  EXPECT_EQ(std::string(extension_of("/a.b/c")), "b/c") << "the text after the path's last dot";
  // With no dot the whole path comes back, not an empty string, so emptiness cannot be used to
  // detect a missing extension.
  EXPECT_EQ(std::string(extension_of("/a/c")), "/a/c");
}
