// The client's commands against the file-manager API of a fixture account.
#include <gtest/gtest.h>

#include "Tavrin/ElFinder.hpp"
#include "Tavrin/ElFinder/Encoder.hpp"
#include "tests/Tavrin/API/FilemanFixture.hpp"

using namespace Tavrin;
using namespace Tavrin::ElFinder;

namespace {

class ElFinderDispatch : public ::testing::Test, public Test::FilemanHome {
 protected:
  // The fixture stands in for the account context, so the dispatch does not set one up.
  Local<std::function<void(const std::string&)>> no_inittn{ElFinder::settings.inittn, nullptr};
  // The client's name for a path is the volume prefix followed by the encoded path: "/ab" becomes
  // the prefix and then "L2Fi". Without the prefix the hash would not be in the form the client
  // sends.
  std::string hash(const std::string& path) {
    return std::string(DEFAULT_VOLUME_ID) + Encoder::encode_path(path);
  }
  // Keeps three cases apart that would otherwise look alike in a failure: a key that is absent, a
  // key that is there with an undefined value, and a key with text.
  static std::string text(const Map& m, const char* k) {
    const Value* v = m.find(k);
    return v ? (v->is_undef() ? "<undef>" : to_text(*v)) : "<absent>";
  }
  // A list of file objects, or the object that writes them (its Map form).
  static std::vector<std::string> names(const Value& objects) {
    // An object that writes its own JSON is first turned into its list form, so both kinds of
    // reply can be checked the same way. Each entry must have a name.
    Value list = objects.is_object() ? objects.object()->to_json_value() : objects;
    std::vector<std::string> out;
    for (const auto& v : list.as_list()) out.push_back(to_text(*v.as_map().find("name")));
    return out;
  }
};

}  // namespace

TEST_F(ElFinderDispatch, UnknownOrMissingCommands) {
  // Command names are matched with their case, so "Open" is as unknown as "rm". The reply then
  // holds the error and no other key.
  for (const char* cmd : {"Open", "", "rm"}) {
    Map r = execute(Map{{"cmd", Value(cmd)}});
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(text(r, "error"), kUnknownCommand);
  }
  EXPECT_EQ(text(execute(Map{}), "error"), kUnknownCommand);
  // The target "x" is no real hash, yet the command still answers with its fixed text.
  EXPECT_EQ(text(execute(Map{{"cmd", Value("dim")}, {"target", Value("x")}}), "dim"), kDimensions);
}

TEST_F(ElFinderDispatch, InitialOpenListsTheHomeAndMarksTheRoot) {
  // No target is given: with init set, the home is opened.
  Map r = execute(Map{{"cmd", Value("open")}, {"init", Value(1)}});
  ASSERT_EQ(text(r, "error"), "<absent>") << text(r, "error");
  EXPECT_EQ(text(r, "api"), kApiVersion);
  // The current folder must be the home and carry the lock that marks the volume root.
  const Map& cwd = r.find("cwd")->as_map();
  EXPECT_EQ(text(cwd, "locked"), "1");
  EXPECT_EQ(text(cwd, "hash"), hash(home));
  EXPECT_EQ(text(cwd, "mime"), "directory");
  auto files = names(*r.find("files"));
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(std::find(files.begin(), files.end(), "docs-link"), files.end())
      << "links are not listed by the default types";
  EXPECT_NE(std::find(files.begin(), files.end(), "docs"), files.end());
  const Map& options = r.find("options")->as_map();
  EXPECT_EQ(options.keys(),
            (std::vector<std::string>{"path", "url", "separator", "copyOverwrite", "disabled"}));
  // The path key is sent with an undefined value, which differs from leaving the key out.
  EXPECT_TRUE(options.find("path")->is_undef());
  // The dispatch counts the account as initialised even though the set-up hook is empty here.
  EXPECT_TRUE(_account_initialised());
}

TEST_F(ElFinderDispatch, OpenByHashAndItsErrors) {
  Map r = execute(Map{{"cmd", Value("open")}, {"target", Value(hash(home + "/docs"))}});
  EXPECT_EQ(text(r.find("cwd")->as_map(), "name"), "docs");
  // The parent's hash has the same prefix and encoding as a target, so the client can send it back
  // to go up.
  EXPECT_EQ(text(r.find("cwd")->as_map(), "phash"), hash(home));
  Map empty_target = execute(Map{{"cmd", Value("open")}, {"target", Value("")}});
  EXPECT_EQ(text(empty_target.find("cwd")->as_map(), "hash"), hash(home))
      << "an empty target lists the home: " << text(empty_target, "error");
  // With init at 0 and no target there is nothing to open. An empty target, as above, is
  // different: it counts as given and means the home.
  Map none = execute(Map{{"cmd", Value("open")}, {"init", Value(0)}});
  EXPECT_NE(text(none, "error"), "<absent>");
  // A failed open still has the full shape, with an empty folder, an empty list and the options,
  // so the client can read the same keys beside the error.
  EXPECT_TRUE(none.find("cwd")->as_map().empty());
  EXPECT_TRUE(none.find("files")->as_list().empty());
  EXPECT_TRUE(none.contains("options"));
  // A hash of a place outside the home is re-rooted below it, where there is no such folder.
  Map outside = execute(Map{{"cmd", Value("open")}, {"target", Value(hash("/etc"))}});
  EXPECT_NE(text(outside, "error"), "<absent>");
  EXPECT_TRUE(outside.find("files")->as_list().empty());
}

TEST_F(ElFinderDispatch, TreeSearchAndSize) {
  Map tree = execute(Map{{"cmd", Value("tree")}, {"target", Value(hash(home))}});
  // Only the folders directly in the home are listed, without files and without the link
  // docs-link.
  EXPECT_EQ(names(*tree.find("tree")), (std::vector<std::string>{"c", "docs", "public_html"}));
  // The target has neither the volume prefix nor a character of the hash alphabet. The reply is an
  // error with an empty tree.
  Map bad = execute(Map{{"cmd", Value("tree")}, {"target", Value("%%")}});
  EXPECT_NE(text(bad, "error"), "<absent>");
  EXPECT_TRUE(bad.find("tree")->as_list().empty());

  // No target is named, so the search runs in the home. Both "docs" and "Tom & Jerry.txt" contain
  // the "o" that is asked for.
  Map search = execute(Map{{"cmd", Value("search")}, {"q", Value("o")}});
  auto found = names(*search.find("files"));
  EXPECT_NE(std::find(found.begin(), found.end(), "docs"), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), "Tom & Jerry.txt"), found.end());
  EXPECT_EQ(std::find(found.begin(), found.end(), "index.html"), found.end())
      << "no descent into sub-folders";

  Map size = execute(Map{{"cmd", Value("size")}, {"targets[]", Value(hash(home + "/b"))}});
  EXPECT_EQ(text(size, "size"), "3");
  Map root_size = execute(Map{{"cmd", Value("size")}, {"targets[]", Value(hash(home))}});
  EXPECT_EQ(text(root_size, "error"), "<absent>") << "the volume root is the home itself";
  // With no targets the sum is 0, and that is an answer, not a failure.
  EXPECT_EQ(text(execute(Map{{"cmd", Value("size")}}), "size"), "0");
}
