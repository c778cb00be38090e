// The file-manager API through the call frame: listings, one entry's record, completion.
#include <gtest/gtest.h>

#include "Tavrin/API.hpp"
#include "Tavrin/Result.hpp"
#include "tests/Tavrin/API/FilemanFixture.hpp"

using namespace Tavrin;

namespace {

// Joins the test class with the home supplied by FilemanHome. Every call goes through
// API::execute, so the tests see a result as a caller would, with status, errors and data
// together.
class FilemanApi : public ::testing::Test, public Test::FilemanHome {
 protected:
  std::shared_ptr<Result> call(std::string_view fn, Map args) { return API::execute("Fileman", fn, args); }
  // Keeps the records in the order returned, so comparing with a vector checks the sorting as
  // well. Each record must carry a "file" key, as the lookup is dereferenced directly.
  static std::vector<std::string> names(const Result& r) {
    std::vector<std::string> out;
    for (const auto& v : r.data().as_list()) out.push_back(to_text(*v.as_map().find("file")));
    return out;
  }
  // Keeps three cases apart that a plain text conversion would blur: a missing key gives
  // "<absent>", a key without a value gives "<undef>", and an empty text stays empty. The size
  // checks depend on this, since an empty file has "" and a missing one "<undef>".
  static std::string field(const Value& record, const char* key) {
    const Value* v = record.as_map().find(key);
    return v ? (v->is_undef() ? "<undef>" : to_text(*v)) : "<absent>";
  }
};

}  // namespace

TEST_F(FilemanApi, ListingOrderTypesAndHiddenEntries) {
  auto r = call("list_files", {});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  // In plain byte order "Tom & Jerry.txt" would come before "b", because capitals sort lower; its
  // place at the end shows that case is ignored.
  std::vector<std::string> want = {"c", "docs",      "public_html", "A",
                                   "b", "docs-link", "empty",       "Tom & Jerry.txt"};
  EXPECT_EQ(names(*r), want) << "folders first, each part sorted without regard to case";
  // The indexes below follow the order just checked: 3 is A, 5 is docs-link and 6 is empty. A new
  // entry in the home shifts them.
  const auto& list = r->data().as_list();
  EXPECT_EQ(field(list[5], "type"), "link") << "a link to a folder is listed among the files";
  EXPECT_EQ(field(list[6], "size"), "") << "an empty file's size is the empty text";
  EXPECT_EQ(field(list[6], "exists"), "1");
  EXPECT_EQ(field(list[3], "nicemode"), "0644");
  EXPECT_EQ(field(list[3], "fullpath"), home + "/A");
  EXPECT_EQ(field(list[3], "hash"), "<absent>") << "hashes only when asked for";

  // The list above has no .x, so finding it here is the work of show_hidden.
  auto hidden = call("list_files", {{"show_hidden", Value(1)}});
  auto n = names(*hidden);
  EXPECT_NE(std::find(n.begin(), n.end(), ".x"), n.end());
  cookie_value = "1";
  n = names(*call("list_files", {}));
  EXPECT_NE(std::find(n.begin(), n.end(), ".x"), n.end()) << "the cookie shows hidden entries";
  n = names(*call("list_files", {{"show_hidden", Value(0)}}));
  EXPECT_EQ(std::find(n.begin(), n.end(), ".x"), n.end()) << "an explicit 0 overrides the cookie";
  // With the cookie still set, hidden folders such as .hiddendir would join the three names
  // expected next.
  cookie_value.reset();
  EXPECT_EQ(names(*call("list_files", {{"types", Value("dir")}})),
            (std::vector<std::string>{"c", "docs", "public_html"}));
  EXPECT_TRUE(names(*call("list_files", {{"dir", Value("//")}})).empty());
}

TEST_F(FilemanApi, ParentEntryHashesAndLeaves) {
  // The parent entry takes index 0, which moves c to 1 and docs to 2.
  auto r = call("list_files", {{"show_parent", Value(1)},
                               {"include_hash", Value(1)},
                               {"check_for_leaf_directories", Value(1)},
                               {"include_permissions", Value(1)}});
  ASSERT_EQ(r->status(), 1);
  const auto& list = r->data().as_list();
  // For the home itself the parent entry is the top of the tree, so both its name and its parent
  // hash are empty.
  EXPECT_EQ(field(list[0], "file"), "");
  EXPECT_EQ(field(list[0], "phash"), "");
  EXPECT_EQ(field(list[0], "isparent"), "1");
  EXPECT_EQ(field(list[0], "isleaf"), "0");
  EXPECT_EQ(field(list[1], "file"), "c");
  EXPECT_EQ(field(list[1], "isleaf"), "1");
  EXPECT_EQ(field(list[2], "file"), "docs");
  EXPECT_EQ(field(list[2], "isleaf"), "0") << "a link to a folder makes its folder a non-leaf";
  EXPECT_EQ(field(list[1], "read"), "1");

  // One level down the parent entry is docs itself, and its phash must equal the hash the home got
  // in the first call; this links the two listings into one tree.
  auto sub =
      call("list_files", {{"dir", Value("docs")}, {"show_parent", Value(1)}, {"include_hash", Value(1)}});
  const auto& s = sub->data().as_list();
  EXPECT_EQ(field(s[0], "file"), "docs");
  EXPECT_EQ(field(s[0], "phash"), field(list[0], "hash")) << "the parent hash is the home's hash";

  auto in_hidden = call("list_files", {{"dir", Value(".hiddendir")}, {"show_parent", Value(1)}});
  EXPECT_EQ(names(*in_hidden), (std::vector<std::string>{"inner", "shown.txt"}))
      << "no parent entry, no error";
  // The types filter covers the parent entry too: docs is a folder, so asking for files leaves
  // nothing even with show_parent set.
  auto files_only =
      call("list_files", {{"dir", Value("docs")}, {"show_parent", Value(1)}, {"types", Value("file")}});
  EXPECT_TRUE(files_only->data().as_list().empty());
  EXPECT_EQ(files_only->errors_as_string(), "");
}

TEST_F(FilemanApi, StatRulesShowOnlyTheHomeAbove) {
  // Cutting at the last slash gives the folder that holds the home, whose own name is "u".
  std::string above = home.substr(0, home.rfind('/'));
  // A sibling of the home gives the rule something to hide; without it the expected list would
  // prove nothing.
  Tavrin::Test::make_dirs(above + "/other");
  auto r = call("list_files", {{"dir", Value(above)}, {"stat_rules", Value(1)}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(names(*r), (std::vector<std::string>{"u"}));
}

TEST_F(FilemanApi, ListingErrors) {
  // b is a plain file. Naming it as the folder fails the whole call, unlike a bad name within a
  // given list, which is tested next.
  auto r = call("list_files", {{"dir", Value("b")}});
  EXPECT_EQ(r->status(), 0);
  EXPECT_NE(r->errors_as_string().find("not a folder"), std::string::npos);
  // Of the three names, A is listed, ".." is dropped and reported in the errors, and gone stays as
  // a record with exists 0. The status remains 1 despite the error.
  auto given =
      call("list_files", {{"limit_to_list", Value(1)},
                          {"filepath_listing", Value(List{Value("A"), Value(".."), Value("gone")})}});
  EXPECT_EQ(given->status(), 1);
  EXPECT_EQ(names(*given), (std::vector<std::string>{"A", "gone"}));
  EXPECT_EQ(field(given->data().as_list()[1], "exists"), "0");
  EXPECT_EQ(field(given->data().as_list()[1], "size"), "<undef>");
  EXPECT_NE(given->errors_as_string().find(".."), std::string::npos);
}

TEST_F(FilemanApi, FileInformation) {
  auto r = call("get_file_information", {{"path", Value("public_html/")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(field(r->data(), "file"), "public_html");
  EXPECT_EQ(field(r->data(), "type"), "dir");
  // The last of these .htaccess calls succeeds, which proves the file exists and that the earlier
  // refusals come from the hidden-entry rule.
  EXPECT_EQ(call("get_file_information", {{"path", Value(".htaccess")}})->status(), 0);
  cookie_value = "true";
  EXPECT_EQ(call("get_file_information", {{"path", Value(".htaccess")}})->status(), 0)
      << "only the text 1 counts";
  cookie_value = "1";
  EXPECT_EQ(call("get_file_information", {{"path", Value(".htaccess")}})->status(), 1);
  EXPECT_EQ(call("get_file_information", {{"path", Value("nothing-here")}})->status(), 0);
  auto home_entry = call("get_file_information", {{"path", Value("")}});
  EXPECT_EQ(field(home_entry->data(), "fullpath"), home);
}

TEST_F(FilemanApi, Completion) {
  // Sorts the names, so these checks do not depend on the order in which completion returns them.
  auto files = [](const Result& r) {
    std::vector<std::string> out;
    for (const auto& v : r.data().as_list()) out.push_back(to_text(*v.as_map().find("file")));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(files(*call("autocompletedir", {{"path", Value("pub")}})),
            (std::vector<std::string>{"public_html"}));
  EXPECT_EQ(files(*call("autocompletedir", {{"path", Value("public_html/")}, {"list_all", Value(1)}})),
            (std::vector<std::string>{"public_html/images", "public_html/index.html"}));
  EXPECT_EQ(files(*call("autocompletedir", {{"path", Value("public_html/")}})),
            (std::vector<std::string>{"public_html"}))
      << "without list_all the last part is the prefix";
  // Names are HTML-encoded unless html is 0, so the ampersand comes back as an entity here and
  // plain in the next call.
  EXPECT_EQ(files(*call("autocompletedir", {{"path", Value("Tom")}})),
            (std::vector<std::string>{"Tom &amp; Jerry.txt"}));
  EXPECT_EQ(files(*call("autocompletedir", {{"path", Value("Tom")}, {"html", Value(0)}})),
            (std::vector<std::string>{"Tom & Jerry.txt"}));
  // public_html is the home's one visible folder starting with "p", so the empty answer comes from
  // skipreserved.
  EXPECT_EQ(files(*call("autocompletedir",
                        {{"path", Value("p")}, {"skipreserved", Value(1)}, {"dirsonly", Value(1)}})),
            (std::vector<std::string>{}));
}

TEST_F(FilemanApi, ListingCreatesTheTrashFolder) {
  call("list_files", {});
  struct stat st;
  // Must be an ASSERT: st is not initialised, so its mode means nothing if stat fails.
  ASSERT_EQ(::stat((home + "/.trash").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
