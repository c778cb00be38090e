// The editor's load, save and conversion functions through the call frame.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tavrin/API.hpp"
#include "Tavrin/API/Fileman/Editor.hpp"
#include "Tavrin/Encoding.hpp"
#include "Tavrin/Locale.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/StringFunc/Case.hpp"
#include "tests/Tavrin/API/FilemanFixture.hpp"

using namespace Tavrin;
namespace FM = Tavrin::API::Fileman;

namespace {

// Drives the file manager's editor functions by name through API::execute, then compares the
// fields of the result and the bytes left on disk. A load reads a file and converts it from one
// character set to another; a save converts the other way and, if asked, falls back to storing the
// text as sent. A few tests call the FM helpers directly, to pass missing paths and see the
// optional values they return. Each test gets its own home from FilemanHome, so files written by
// one are not there for the next.
class FilemanEditor : public ::testing::Test, public Test::FilemanHome {
 protected:
  std::shared_ptr<Result> call(std::string_view fn, Map args) { return API::execute("Fileman", fn, args); }
  // Returns a marker instead of failing, so a mismatch shows which case was met: data that is no
  // map, a key that is absent, or a key present with an undef value.
  static std::string field(const Result& r, const char* key) {
    if (!r.data().is_map()) return "<no data>";
    const Value* v = r.data().as_map().find(key);
    return v ? (v->is_undef() ? "<undef>" : to_text(*v)) : "<absent>";
  }
  std::string read(const std::string& name) { return Tavrin::Test::read_file(home + "/" + name); }
};

}  // namespace

TEST_F(FilemanEditor, LoadsConvertedContent) {
  // 0xE9 is é in ISO-8859-1 and becomes the two bytes C3 A9 in UTF-8, so the content shows whether
  // the conversion ran.
  Tavrin::Test::write_file(home + "/docs/l1.txt", "caf\xE9");
  auto r = call("get_file_content", {{"dir", Value("docs")},
                                     {"file", Value("l1.txt")},
                                     {"from_charset", Value("ISO-8859-1")},
                                     {"to_charset", Value("utf-8")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(field(*r, "content"), "caf\xC3\xA9");
  EXPECT_EQ(field(*r, "from_charset"), "iso-8859-1") << "names are lower-cased";
  EXPECT_EQ(field(*r, "to_charset"), "utf-8");
  EXPECT_EQ(field(*r, "path"), home + "/docs/l1.txt");
  EXPECT_EQ(field(*r, "dir"), home + "/docs");
  EXPECT_EQ(field(*r, "filename"), "l1.txt");

  // With no dir the name is looked up in the home itself, and with no to_charset the reported
  // target is utf-8.
  r = call("get_file_content", {{"file", Value("empty")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(field(*r, "content"), "") << "an empty file is the empty content";
  EXPECT_EQ(field(*r, "to_charset"), "utf-8") << "the default set";
}

TEST_F(FilemanEditor, LoadRefusals) {
  // Two files one byte apart pin the limit: MAX_SAFE_BUFFER_SIZE + 1 is refused,
  // MAX_SAFE_BUFFER_SIZE still loads.
  Tavrin::Test::write_file(home + "/big", std::string(FM::MAX_SAFE_BUFFER_SIZE + 1, 'x'));
  Tavrin::Test::write_file(home + "/limit", std::string(FM::MAX_SAFE_BUFFER_SIZE, 'x'));
  auto r = call("get_file_content", {{"file", Value("big")}});
  EXPECT_EQ(r->status(), 0);
  EXPECT_NE(r->errors_as_string().find("larger than"), std::string::npos) << r->errors_as_string();
  r = call("get_file_content", {{"file", Value("limit")}, {"update_html_document_encoding", Value(0)}});
  ASSERT_EQ(r->status(), 1) << "a file of exactly the limit loads: " << r->errors_as_string();
  EXPECT_EQ(field(*r, "content").size(), FM::MAX_SAFE_BUFFER_SIZE);

  struct Case {
    Map args;
    const char* error;
  };
  // Each error is matched by a fragment of its text. The file argument must be one plain name, so
  // ".." and "a/b" are refused before any question of existence; the last case names a file that
  // exists, which leaves the bad flag as the only reason to fail.
  std::vector<Case> cases = {
      {{}, "specify a file"},
      {{{"file", Value("..")}}, "not valid"},
      {{{"file", Value("a/b")}}, "not valid"},
      {{{"file", Value("missing.txt")}}, "does not exist"},
      {{{"file", Value("b")}, {"update_html_document_encoding", Value("yes")}}, "boolean"},
  };
  for (auto& c : cases) {
    auto res = call("get_file_content", c.args);
    EXPECT_EQ(res->status(), 0) << c.error;
    EXPECT_NE(res->errors_as_string().find(c.error), std::string::npos) << res->errors_as_string();
  }
}

TEST_F(FilemanEditor, DetectionKeywordGuessesTheFileSet) {
  // The detector is looked up below the fixture root, so the source tree's script is copied there,
  // with mode 0755 because it has to be executed.
  Tavrin::Test::write_file(
      root.path(Encoding::DETECTOR),
      Tavrin::Test::read_file(std::string(TAVRIN_SOURCE_DIR) + "/libexec/charset-guesser"), 0755);
  // The literal is split because a hex escape swallows all hex digits after it: "\xE9e" would be
  // read as one oversized escape, not as the byte E9 followed by the letter e.
  Tavrin::Test::write_file(home + "/l1.txt",
                           "caf\xE9 cr\xE8me br\xFBl\xE9"
                           "e\n");
  // The keyword is matched in any case, and the result names the set that was guessed, not the
  // keyword.
  for (const char* keyword : {"_detect_", "_DETECT_", "_Detect_"}) {
    auto r = call("get_file_content", {{"file", Value("l1.txt")}, {"from_charset", Value(keyword)}});
    ASSERT_EQ(r->status(), 1) << keyword << ": " << r->errors_as_string();
    EXPECT_EQ(field(*r, "from_charset"), "iso-8859-1") << keyword;
    EXPECT_EQ(field(*r, "content"),
              "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
              "e\n")
        << keyword;
  }
}

TEST_F(FilemanEditor, LoadSetsTheHtmlDeclarationUnlessAsked) {
  // The page declares iso-8859-1 while the load delivers utf-8. Unless told otherwise, the load
  // rewrites the declaration in the returned text so that it agrees with the bytes the editor
  // receives.
  Tavrin::Test::write_file(home + "/p.html",
                           "<html><head><meta charset=\"iso-8859-1\"></head><body>x</body></html>");
  auto r = call("get_file_content", {{"file", Value("p.html")}, {"from_charset", Value("utf-8")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(field(*r, "content").find("iso-8859-1"), std::string::npos) << field(*r, "content");
  EXPECT_NE(field(*r, "content").find("utf-8"), std::string::npos) << field(*r, "content");
  // The flag set to 0 leaves the declaration as it stands in the file.
  r = call("get_file_content", {{"file", Value("p.html")}, {"update_html_document_encoding", Value(0)}});
  EXPECT_NE(field(*r, "content").find("iso-8859-1"), std::string::npos);
}

TEST_F(FilemanEditor, SaveSameSetKeepsContentAndPermissions) {
  ::chmod((home + "/b").c_str(), 0600);
  // The byte FF is never legal in UTF-8. The two set names differ only in case, so they count as
  // the same set and the content must reach the disk byte for byte.
  std::string bytes = "any \xFF bytes\n";
  auto r = call("save_file_content", {{"file", Value("b")},
                                      {"content", Value(bytes)},
                                      {"to_charset", Value("ISO-8859-1")},
                                      {"from_charset", Value("iso-8859-1")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(read("b"), bytes);
  EXPECT_EQ(field(*r, "to_charset"), "iso-8859-1");
  EXPECT_EQ(field(*r, "path"), home + "/b");
  struct stat st;
  ASSERT_EQ(::stat((home + "/b").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits. Mode 0600
  // differs from the 0644 of a new file, so a save that recreated the file with defaults would
  // show here.
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "the existing file's permissions stay";

  r = call("save_file_content",
           {{"dir", Value("docs")}, {"file", Value("new.txt")}, {"content", Value("n")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  ASSERT_EQ(::stat((home + "/docs/new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "a new file";
  // The lock is a file beside the target with ".lock" added to its name, and it must be gone once
  // the call returns.
  EXPECT_NE(::access((home + "/docs/new.txt.lock").c_str(), F_OK), 0) << "the lock is released";
}

TEST_F(FilemanEditor, SaveConvertsOrFallsBack) {
  // The reverse of a load: the five bytes of "café" in UTF-8 are stored as four in ISO-8859-1.
  auto r = call("save_file_content", {{"file", Value("b")},
                                      {"content", Value("caf\xC3\xA9")},
                                      {"from_charset", Value("utf-8")},
                                      {"to_charset", Value("iso-8859-1")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(read("b"), "caf\xE9");
  EXPECT_EQ(field(*r, "to_charset"), "iso-8859-1");

  // An incomplete last character cannot be converted.
  Map broken = {{"file", Value("b")},
                {"content", Value("new\xC3")},
                {"from_charset", Value("utf-8")},
                {"to_charset", Value("iso-8859-1")}};
  r = call("save_file_content", broken);
  EXPECT_EQ(r->status(), 0);
  EXPECT_NE(r->errors_as_string().find("convert"), std::string::npos) << r->errors_as_string();
  // The file still holds the text of the first save, so a failed conversion must be noticed before
  // the old content is touched.
  EXPECT_EQ(read("b"), "caf\xE9") << "nothing saved without fallback";

  // The same arguments now succeed. The returned to_charset is the source set, which is how a
  // caller learns that the requested conversion did not take place.
  broken.set("fallback", Value(1));
  r = call("save_file_content", broken);
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(read("b"), "new\xC3") << "the content as sent";
  EXPECT_EQ(field(*r, "to_charset"), "utf-8") << "the set actually written";
}

TEST_F(FilemanEditor, SaveHtmlDeclaresTheStoredSet) {
  // The page has both a declaration and one character outside ASCII, so the two effects are seen
  // apart: the declared name changes to iso-8859-1, and C3 A9 before the closing tag becomes the
  // single byte E9.
  std::string page = "<html><head><meta charset=\"utf-8\"></head><body>\xC3\xA9</body></html>";
  auto r = call("save_file_content", {{"file", Value("p.html")},
                                      {"content", Value(page)},
                                      {"html", Value(1)},
                                      {"from_charset", Value("utf-8")},
                                      {"to_charset", Value("iso-8859-1")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  std::string stored = read("p.html");
  EXPECT_NE(stored.find("iso-8859-1"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\xE9</body>"), std::string::npos) << stored;
}

// Saving page.html as a template stores the text under "page" plus TEMPLATE_ENDING and makes
// page.html a symbolic link to it. The returned path is that of the template, not the name that
// was asked for.
TEST_F(FilemanEditor, TemplateSaveWritesTheTemplateAndLinksThePage) {
  auto r = call("save_file_content", {{"dir", Value("public_html")},
                                      {"file", Value("page.html")},
                                      {"content", Value("<p>t</p>")},
                                      {"filetype", Value("template")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  std::string tmpl = home + "/public_html/page" + std::string(FM::TEMPLATE_ENDING);
  EXPECT_EQ(field(*r, "path"), tmpl);
  EXPECT_EQ(Tavrin::Test::read_file(tmpl), "<p>t</p>");
  char target[256] = {};
  // readlink writes no terminating NUL. The zeroed buffer and the size reduced by one guarantee
  // that one is left for the string built below.
  ASSERT_GT(::readlink((home + "/public_html/page.html").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), "page" + std::string(FM::TEMPLATE_ENDING)) << "a relative link";

  // The fixture already has an index.html holding "<p>". Reading it would follow a link, so
  // getting "<p>" back also shows that the page was not turned into a link to the new template.
  r = call("save_file_content", {{"dir", Value("public_html")},
                                 {"file", Value("index.html")},
                                 {"content", Value("<p>u</p>")},
                                 {"filetype", Value("template")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(read("public_html/index.html"), "<p>") << "an existing page is left as it is";
}

TEST_F(FilemanEditor, SaveRefusals) {
  for (const char* file : {"..", "x/y"}) {
    auto r = call("save_file_content", {{"file", Value(file)}, {"content", Value("z")}});
    EXPECT_EQ(r->status(), 0) << file;
  }
  // A save without a file name has no target and fails too.
  EXPECT_EQ(call("save_file_content", {{"content", Value("z")}})->status(), 0);
  // The helpers report a missing path, and here also an empty one, as a failed result that the
  // caller has to test with ok().
  EXPECT_FALSE(FM::_save_content(std::nullopt, 0644, "x").ok());
  EXPECT_FALSE(FM::_save_content_with_encoding(std::string(), 0644, "x", "a", "b", true).ok());
  EXPECT_FALSE(FM::_load_content(std::nullopt).ok());
  EXPECT_FALSE(FM::_load_content_with_encoding(std::nullopt, "", "").ok());
}

TEST_F(FilemanEditor, LoadWithEncodingHelpers) {
  Tavrin::Test::write_file(home + "/l1.txt", "\xE9");
  auto lh = Locale::lh();
  ASSERT_TRUE(lh);
  // Lower-cased because set names may come in any case and the comparison below is with "utf-8".
  std::string locale_set = StringFunc::Case::ToLower(lh->encoding());
  auto got = FM::_load_content_with_encoding(home + "/l1.txt", "ISO-8859-1", "_detect_");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value().value_or("<none>"), locale_set == "utf-8" ? "\xC3\xA9" : "\xE9")
      << "a detection keyword as target means the locale's set (" << locale_set << ")";
  // An explicit target gives the UTF-8 bytes whatever the locale's set is.
  got = FM::_load_content_with_encoding(home + "/l1.txt", "iso-8859-1", "utf-8");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value().value_or("<none>"), "\xC3\xA9");
  ::symlink((home + "/l1.txt").c_str(), (home + "/lnk").c_str());
  // The helper opens the path as given and refuses a link. The call below resolves the link first
  // and hands over the real path, so it loads the same file and reports l1.txt as its path.
  EXPECT_FALSE(FM::_load_content(home + "/lnk").ok()) << "a link on the way is refused when opening";
  auto r =
      call("get_file_content",
           {{"file", Value("lnk")}, {"from_charset", Value("iso-8859-1")}, {"to_charset", Value("utf-8")}});
  EXPECT_EQ(field(*r, "content"), "\xC3\xA9") << "the link's target is loaded";
  EXPECT_EQ(field(*r, "path"), home + "/l1.txt");
  got = FM::_load_content_with_encoding(home + "/empty", "utf-8", "utf-8");
  ASSERT_TRUE(got.ok()) << got.error();
  // Success with an empty optional, not an empty string: callers must check for a value, as
  // value_or does above, before they use the text.
  EXPECT_FALSE(got.value()) << "nothing for an empty text";
}

// Covers three different fates of bad input: an illegal byte inside the text returns the whole
// text unchanged with success, the same byte is dropped when discarding is asked for, and a
// character cut off at the end is an error.
TEST_F(FilemanEditor, Transcode) {
  auto r = call(
      "transcode",
      {{"content", Value("caf\xE9")}, {"from_charset", Value("ISO-8859-1")}, {"to_charset", Value("UTF-8")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(field(*r, "content"), "caf\xC3\xA9");
  EXPECT_EQ(field(*r, "charset"), "utf-8");

  // FF cannot occur in UTF-8. The literal is split so that the b after it is not read as a third
  // hex digit.
  r = call("transcode", {{"content", Value("a\xFF"
                                           "b")},
                         {"from_charset", Value("utf-8")},
                         {"to_charset", Value("iso-8859-1")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(field(*r, "content"),
            "a\xFF"
            "b")
      << "input illegal in the source set comes back unchanged";

  // Traced: a is kept, FF is discarded, b is kept, and C3 A9 becomes E9, which gives the three
  // bytes "ab\xE9".
  r = call("transcode", {{"content", Value("a\xFF"
                                           "b\xC3\xA9")},
                         {"from_charset", Value("utf-8")},
                         {"to_charset", Value("iso-8859-1//IGNORE")},
                         {"discard_illegal", Value(1)}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(field(*r, "content"), "ab\xE9");

  // C3 opens a two-byte sequence whose second byte never comes, which is incomplete rather than
  // illegal and so is not passed through.
  r = call(
      "transcode",
      {{"content", Value("x\xC3")}, {"from_charset", Value("utf-8")}, {"to_charset", Value("iso-8859-1")}});
  EXPECT_EQ(r->status(), 0) << "an incomplete character is a conversion error";
  EXPECT_NE(r->errors_as_string().find("Incomplete"), std::string::npos) << r->errors_as_string();

  r = call("transcode", {{"content", Value("x")}, {"from_charset", Value("no-such-set")}});
  EXPECT_EQ(r->status(), 0) << "an unknown set";

  // Missing content with an empty source set is no error and gives empty text.
  auto same = FM::_transcode(std::nullopt, "", "utf-8");
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(same.value(), "");
}
