/*
 * Checks two file helpers: a lookup of "key: value" lines that reads the file piece by piece, and
 * a process-wide cache of stat results. Lookup tests write a file and compare the value found,
 * with nullopt for no match, and shrink the piece size to force lines across boundaries. The cache
 * test depends on its order of steps, because an answer stays fixed until the cache is cleared.
 */
#include "Tavrin/FileLookup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/StatCache.hpp"
#include "tests/support/Fixture.hpp"

namespace FL = Tavrin::FileLookup;
namespace SC = Tavrin::StatCache;
using std::optional;
using std::string;

namespace {

class FileLookupTest : public ::testing::Test {
 protected:
  Tavrin::Test::TempDir dir;
  // Built from `dir`, so it must be declared after it: members are initialised in declaration
  // order.
  string file = dir / "userdomains";
};

TEST_F(FileLookupTest, EntriesCommentsAndPrefixes) {
  // The first line contains "example.com: wrong" in its middle, so a search that did not insist on
  // the start of a line would return the wrong value. The last line has no line feed and must
  // still be found.
  Tavrin::Test::write_file(file,
                           "sub.example.com: wrong\n"
                           "#example.com: commented\n"
                           "  # example.com: commented too\n"
                           "example.com: bob   # the owner\r\n"
                           "www.other.org: alice\n"
                           "plain.net:carol\n"
                           "spaced.net:   dave  \n"
                           "colon.net: a:b\n"
                           "last.net: eve");
  const std::pair<const char*, optional<string>> cases[] = {
      {"example.com", "bob"},        {"www.example.com", "bob"},  {"other.org", "alice"},
      {"www.other.org", "alice"},    {"plain.net", "carol"},      {"spaced.net", "dave"},
      {"colon.net", "a:b"},          {"last.net", "eve"},         {"missing.com", std::nullopt},
      {"sub.example", std::nullopt}, {"ample.com", std::nullopt},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(FL::filelookup(file, key), want) << key;
}

TEST_F(FileLookupTest, ACommentedDuplicateDoesNotHideTheEntryAfterIt) {
  // The key first appears inside a comment line. The search must go on past that hit instead of
  // giving up.
  Tavrin::Test::write_file(file, "a.com: x\n#dup.com: old\nb.com: y\ndup.com: new\n");
  EXPECT_EQ(FL::filelookup(file, "dup.com"), "new");
}

TEST_F(FileLookupTest, LinesAcrossPieceBoundaries) {
  string content;
  for (int i = 0; i < 2000; ++i)
    content += "host" + std::to_string(i) + ".example: user" + std::to_string(i) + "\n";
  Tavrin::Test::write_file(file, content);
  // Every line is longer than 7 bytes, so with that size each one is spread over several reads.
  // The result must not depend on the piece size.
  for (std::size_t piece : {std::size_t(7), std::size_t(64), std::size_t(1000), FL::MAX_READ}) {
    Tavrin::Local small(FL::settings.read_size, piece);
    for (int i : {0, 1, 17, 999, 1999}) {
      string key = "host" + std::to_string(i) + ".example";
      EXPECT_EQ(FL::filelookup(file, key), "user" + std::to_string(i)) << key << " piece " << piece;
    }
    // The file ends at host1999, so this search runs through all pieces without a match.
    EXPECT_EQ(FL::filelookup(file, "host2000.example"), std::nullopt);
  }
}

TEST_F(FileLookupTest, StraddlesTheRealFourMegabytePiece) {
  // The line feed lands at MAX_READ - 6 and the key starts one byte later. The first piece
  // therefore ends after "key.c" and the rest comes with the second.
  string content(FL::MAX_READ - 6, 'x');
  content += "\nkey.com: found\n";
  Tavrin::Test::write_file(file, content);
  EXPECT_EQ(FL::filelookup(file, "key.com"), "found");
}

TEST_F(FileLookupTest, MissingEmptySpecialAndBadKeys) {
  EXPECT_EQ(FL::filelookup(dir / "missing", "a"), std::nullopt);
  Tavrin::Test::write_file(file, "");
  EXPECT_EQ(FL::filelookup(file, "a"), std::nullopt);
  // A directory gives no match, just like a missing or empty file.
  EXPECT_EQ(FL::filelookup(dir.path(), "a"), std::nullopt);
  // A key with a line feed could never match within one line, and it raises instead of returning
  // nullopt.
  EXPECT_THROW(FL::filelookup(file, "a\nb"), Tavrin::Exception);
  Tavrin::Test::write_file(dir / "locked/f", "a: b");
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
  // Root passes permission checks, so the open would succeed for it.
  if (geteuid() != 0) {
    EXPECT_THROW(FL::filelookup(dir / "locked/f", "a"), Tavrin::Exceptions::IO::FileOpenError);
  }
  // Gives the access rights back so that the directory can be entered and cleaned up.
  chmod((dir / "locked").c_str(), 0755);
}

TEST(StatCache, AnswersFromTheFirstLookUntilCleared) {
  Tavrin::Test::TempDir dir;
  string f = dir / "f";
  // The cache is shared by the whole process, so entries from earlier code must go first.
  SC::clearcache();
  // A missing file answers 0, and this answer is cached as well.
  EXPECT_EQ(SC::cachedmtime(f), 0);
  Tavrin::Test::write_file(f, "12345");
  // The fields are access time and then modification time, so 2000 is the value expected below.
  utimbuf t{1000, 2000};
  ASSERT_EQ(utime(f.c_str(), &t), 0);
  EXPECT_EQ(SC::cachedmtime(f), 0) << "cached before the file existed";
  EXPECT_EQ(SC::cachedmtime_size(f), (std::pair<std::int64_t, std::int64_t>(0, 0)));
  EXPECT_EQ(SC::clearcache(), 1);
  EXPECT_EQ(SC::cachedmtime_size(f), (std::pair<std::int64_t, std::int64_t>(2000, 5)));
  struct stat st {};
  // utime cannot set the change time, so the expected value has to come from a real stat call.
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(SC::cachedmtime_ctime(f).second, st.st_ctime);
  Tavrin::reset_process_state();
  ASSERT_EQ(symlink("f", (dir / "l").c_str()), 0);
  EXPECT_EQ(SC::cachedmtime_size(dir / "l").second, 5);
  // The link was just cached with its target's size of 5, which would hide the effect of the lstat
  // mode.
  SC::clearcache();
  Tavrin::Local lstat_mode(SC::settings.USE_LSTAT, true);
  // The size of a symbolic link is the length of its target text, here the one letter "f".
  EXPECT_EQ(SC::cachedmtime_size(dir / "l").second, 1) << "the link's own size";
  EXPECT_EQ(SC::cachedmtime_size(f).second, 5);
  SC::StatCache_init();
}

}  // namespace
