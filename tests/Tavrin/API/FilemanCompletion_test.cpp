// Completion of a folder that the account swaps for a link to a root-owned folder outside its
// home, as root acting for the account: between two calls, between the check and the read of
// one call, and while the account's own process swaps the names over and over. No name from
// outside is listed; the folder itself still is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "Tavrin/API.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/SafeDir.hpp"
#include "tests/Tavrin/API/FilemanFixture.hpp"
#include "tests/support/Swap.hpp"

using namespace Tavrin;
using std::string;

namespace {

constexpr uid_t kAccount = 1000;

class CompletionAsRoot : public ::testing::Test, public Test::FilemanHome {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a root caller acting for the account";
    Tavrin::Test::write_file(docs + "/inside.txt", "in");
    Tavrin::Test::write_file(outside + "/secret-outside.txt", "outside");
    Tavrin::Test::make_dirs(outside + "/folder-outside");
    for (const string& p : {home, docs, docs + "/inside.txt"})
      ASSERT_EQ(::lchown(p.c_str(), kAccount, kAccount), 0);
  }
  // The completion of `path` (list_all), sorted.
  std::vector<string> complete(const string& path, Map extra = {}) {
    extra.set("path", Value(path));
    extra.set("list_all", Value(1));
    auto r = API::execute("Fileman", "autocompletedir", extra);
    std::vector<string> out;
    for (const auto& v : r->data().as_list()) out.push_back(to_text(*v.as_map().find("file")));
    std::sort(out.begin(), out.end());
    return out;
  }
  static bool from_outside(const std::vector<string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [](const string& n) { return n.find("outside") != string::npos; });
  }
  // docs becomes the account's link to the outside folder.
  void swap_docs_for_link() {
    ASSERT_EQ(std::rename(docs.c_str(), (docs + ".real").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), docs.c_str()), 0);
    ASSERT_EQ(::lchown(docs.c_str(), kAccount, kAccount), 0);
  }
  void restore_docs() {
    ASSERT_EQ(::unlink(docs.c_str()), 0);
    ASSERT_EQ(std::rename((docs + ".real").c_str(), docs.c_str()), 0);
  }

  string docs = home + "/docs";
  string outside = root.path("/outside");
  const std::vector<string> in_docs{"docs/c-link", "docs/inside.txt"};
};

}  // namespace

TEST_F(CompletionAsRoot, AFolderSwappedForALinkListsNothingFromOutside) {
  EXPECT_EQ(complete("docs/"), in_docs);
  EXPECT_EQ(complete("docs", {{"dirsonly", Value(1)}, {"list_all", Value(0)}}),
            (std::vector<string>{"docs", "docs-link"}))
      << "a link to a folder counts as one";

  // Between two calls: the first call's safe path is remembered.
  swap_docs_for_link();
  EXPECT_EQ(complete("docs/"), std::vector<string>{});
  restore_docs();

  // Between the check and the read of one call.
  SafeDir::clearcache();
  int swaps = 0;
  Local<std::function<void(const string&)>> seam{API::Fileman::settings.between_check_and_use,
                                                 [&](const string& checked) {
                                                   if (checked != docs || swaps++) return;
                                                   swap_docs_for_link();
                                                 }};
  EXPECT_EQ(complete("docs/"), std::vector<string>{});
  EXPECT_EQ(swaps, 1) << "the folder was checked once and swapped";
}

TEST_F(CompletionAsRoot, AFolderSwappedOverAndOverListsNothingFromOutside) {
  constexpr int kRounds = 300;
  const string link = home + "/.docs-swap";
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), kAccount, kAccount), 0);
  // The safe path of docs is remembered from here on, as in one process's later calls.
  ASSERT_EQ(complete("docs/"), in_docs);
  int leaked_at = 0, listed = 0;
  {
    Tavrin::Test::Swapper swap(docs, link, Tavrin::Test::Swapper::Ids{kAccount, kAccount});
    ASSERT_TRUE(swap.exchanged()) << "the account can swap the two names";
    for (int round = 1; round <= kRounds; ++round) {
      std::vector<string> names = complete("docs/");
      if (from_outside(names) && !leaked_at) leaked_at = round;
      if (names == in_docs) ++listed;
    }
  }
  EXPECT_EQ(leaked_at, 0) << "the outside folder was listed in round " << leaked_at;
  RecordProperty("rounds_listing_docs", listed);
}
