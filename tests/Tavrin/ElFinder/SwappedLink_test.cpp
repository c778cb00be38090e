// A folder of the home swapped for a link to a folder outside it, after the request's path was
// checked and before it is used (as a process of the account can do at any moment): the answers
// of open, tree, search and size show nothing from outside the home.
#include <gtest/gtest.h>

#include <cstdio>

#include "Tavrin/ElFinder.hpp"
#include "Tavrin/ElFinder/Encoder.hpp"
#include "Tavrin/JSON.hpp"
#include "tests/Tavrin/API/FilemanFixture.hpp"

using namespace Tavrin;

namespace {

class SwappedLink : public ::testing::Test, public Test::FilemanHome {
 protected:
  SwappedLink() {
    Tavrin::Test::write_file(home + "/docs/x", "bee");
    Tavrin::Test::write_file(home + "/docs/inside.txt", "in");
    Tavrin::Test::write_file(outside + "/x", "outside, and longer");
    Tavrin::Test::write_file(outside + "/secret-outside.txt", "outside");
    Tavrin::Test::make_dirs(outside + "/folder-outside");
  }

  Local<std::function<void(const std::string&)>> no_inittn{ElFinder::settings.inittn, nullptr};
  std::string outside = root.path("/outside");
  std::string docs = home + "/docs";
  int swaps = 0;

  // Between the check of `docs` and its use, docs becomes a link to the outside folder.
  Local<std::function<void(const std::string&)>> seam{
      API::Fileman::settings.between_check_and_use, [this](const std::string& checked) {
        if (checked != docs || swaps++) return;
        ASSERT_EQ(std::rename(docs.c_str(), (docs + ".real").c_str()), 0);
        ASSERT_EQ(::symlink(outside.c_str(), docs.c_str()), 0);
        // A road that follows the path from here would reach the outside folder.
        struct stat st;
        ASSERT_EQ(::stat((docs + "/secret-outside.txt").c_str(), &st), 0);
      }};

  std::string hash(const std::string& path) {
    return std::string(ElFinder::DEFAULT_VOLUME_ID) + ElFinder::Encoder::encode_path(path);
  }

  // The whole answer's text, after the swap has happened once.
  std::string answer(const Map& request) {
    std::string text = JSON::Dump(Value(ElFinder::execute(request)));
    EXPECT_EQ(swaps, 1) << "the folder was checked once and swapped";
    return text;
  }
};

void expect_nothing_from_outside(const std::string& text, const char* command) {
  for (const char* outside_name : {"secret-outside", "folder-outside", "outside, and longer", "\"size\":19"})
    EXPECT_EQ(text.find(outside_name), std::string::npos) << command << ": " << text;
}

}  // namespace

TEST_F(SwappedLink, OpenListsNothingFromOutside) {
  std::string text = answer(Map{{"cmd", Value("open")}, {"target", Value(hash(docs))}});
  expect_nothing_from_outside(text, "open");
  EXPECT_NE(text.find("\"error\""), std::string::npos) << text;
}

TEST_F(SwappedLink, TreeListsNothingFromOutside) {
  std::string text = answer(Map{{"cmd", Value("tree")}, {"target", Value(hash(docs))}});
  expect_nothing_from_outside(text, "tree");
  EXPECT_NE(text.find("\"error\""), std::string::npos) << text;
}

TEST_F(SwappedLink, SearchFindsNothingFromOutside) {
  std::string text = answer(Map{{"cmd", Value("search")}, {"dir", Value("docs")}, {"q", Value("outside")}});
  expect_nothing_from_outside(text, "search");
}

TEST_F(SwappedLink, SizeIsNotTheOutsideEntrys) {
  std::string text = answer(Map{{"cmd", Value("size")}, {"targets[]", Value(hash(docs + "/x"))}});
  expect_nothing_from_outside(text, "size");
  EXPECT_NE(text.find("\"error\""), std::string::npos) << text;
}

TEST_F(SwappedLink, WithoutTheSwapTheFolderIsListed) {
  swaps = 1;  // the seam does nothing
  std::string open =
      JSON::Dump(Value(ElFinder::execute(Map{{"cmd", Value("open")}, {"target", Value(hash(docs))}})));
  EXPECT_NE(open.find("inside.txt"), std::string::npos) << open;
  std::string size = JSON::Dump(
      Value(ElFinder::execute(Map{{"cmd", Value("size")}, {"targets[]", Value(hash(docs + "/x"))}})));
  EXPECT_EQ(size, "{\"size\":3}");
}
