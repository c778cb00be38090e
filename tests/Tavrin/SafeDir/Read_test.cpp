/*
 * Checks that read_dir lists a directory's own entry names, optionally narrowed by a name filter,
 * and refuses whatever is not a real directory.
 */
#include "Tavrin/SafeDir/Read.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "Tavrin/SafeDir.hpp"
#include "tests/support/Fixture.hpp"

using std::string;
using Tavrin::SafeDir::read_dir;

TEST(SafeDirRead, ListsFiltersAndRefuses) {
  Tavrin::Test::TempDir td;
  Tavrin::Test::make_dirs(td / "empty");
  Tavrin::Test::write_file(td / "full/a.txt", "");
  Tavrin::Test::write_file(td / "full/.hidden", "");
  Tavrin::Test::make_dirs(td / "full/sub");
  ASSERT_EQ(::symlink((td / "full").c_str(), (td / "link").c_str()), 0);

  // Empty is a success with no names, distinct from the unset result of a failed read.
  auto empty = read_dir(td / "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto full = read_dir(td / "full");
  ASSERT_TRUE(full);
  // Directory order is up to the filesystem, so the names are sorted before comparing.
  std::sort(full->begin(), full->end());
  EXPECT_EQ(*full, (std::vector<string>{".hidden", "a.txt", "sub"}));

  auto dotted = read_dir(td / "full", [](const string& n) { return n[0] == '.'; });
  ASSERT_TRUE(dotted);
  EXPECT_EQ(*dotted, std::vector<string>{".hidden"});

  EXPECT_FALSE(read_dir(td / "missing"));
  EXPECT_FALSE(read_dir(td / "full/a.txt"));
  EXPECT_FALSE(read_dir(td / "link"));  // a link to a directory is not followed
}
