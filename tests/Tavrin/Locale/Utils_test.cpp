/*
 * Tests lexicon databases from writing a cdb file to looking up phrases in it. Each test builds a
 * FixtureRoot first and then writes its databases, either with create_cdb or as raw bytes. It
 * reads them back through get_readonly_tie, init_lexicon, init_package or CdbView, and checks what
 * a caller gets when a file is missing, replaced or corrupt. LogCapture and ThemeGuard change
 * process-wide settings for the length of a scope, so where they are declared decides which calls
 * they affect.
 */
#include "Tavrin/Locale/Utils.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Locale/AccountContext.hpp"
#include "Tavrin/Locale/Log.hpp"
#include "Tavrin/Locale/Utils/Paths.hpp"
#include "tests/support/Fixture.hpp"

using Tavrin::Map;
using Tavrin::Value;
using Tavrin::Ext::Locale::Lexicon;
namespace U = Tavrin::Locale::Utils;

namespace {

// Gathers log lines as (level, message) pairs while it is in scope. The sink captures this, so the
// object must stay where it was built. lines is declared before guard because members are
// destroyed in reverse order, so the vector outlives the sink that writes to it.
struct LogCapture {
  std::vector<std::pair<std::string, std::string>> lines;
  Tavrin::Local<std::function<void(std::string_view, std::string_view)>> guard{
      Tavrin::Locale::Log::settings.sink,
      [this](std::string_view level, std::string_view msg) { lines.emplace_back(level, msg); }};
};

// A null theme leaves the record untouched, which keeps "no theme" apart from an empty theme name.
// The destructor erases the key instead of restoring an earlier value, so these guards must not be
// nested.
struct ThemeGuard {
  explicit ThemeGuard(const char* theme) {
    if (theme) Tavrin::Locale::account_context().record().set("RS", Value(theme));
  }
  ~ThemeGuard() { Tavrin::Locale::account_context().record().erase("RS"); }
};

}  // namespace

TEST(LexiconFiles, CreateAndReadBack) {
  Tavrin::Test::FixtureRoot root;
  std::string path = U::Paths::get_locale_database_root() + "/de.cdb";
  Tavrin::Test::make_dirs(U::Paths::get_locale_database_root());
  // The third key is built with an explicit length of 3, because a plain literal would end at the
  // NUL and become "a". It shows that keys are stored by length, while the number 7 comes back as
  // the text "7".
  Map entries{{"Hello", Value("Hallo")}, {"__VERSION", Value(7)}, {std::string("a\0b", 3), Value("")}};
  ASSERT_TRUE(U::create_cdb(path, entries));
  // For process 123 this looks for de.cdb.123; access gives a nonzero result when there is no such
  // file.
  EXPECT_NE(access((path + "." + std::to_string(getpid())).c_str(), F_OK), 0) << "temporary file left";
  Lexicon table;
  auto view = U::get_readonly_tie(path, table);
  ASSERT_TRUE(view);
  EXPECT_EQ(table.fetch("Hello"), "Hallo");
  EXPECT_EQ(table.fetch("__VERSION"), "7");
  EXPECT_EQ(table.fetch(std::string("a\0b", 3)), "");
  // A missing key gives a false result, unlike the key above, which is present with an empty
  // value.
  EXPECT_FALSE(table.fetch("Missing"));
  EXPECT_EQ(table.keys().size(), 3u);
  // The view is read-only.
  EXPECT_THROW(table.store("Hello", "x"), Tavrin::Exception);
  EXPECT_THROW(table.erase("Hello"), Tavrin::Exception);
  EXPECT_THROW(table.clear(), Tavrin::Exception);
  EXPECT_THROW(U::get_writable_tie(), Tavrin::Exception);
  // Replacing the file leaves the open view on the old contents.
  ASSERT_TRUE(U::create_cdb(path, Map{{"Hello", Value("Servus")}}));
  EXPECT_EQ(table.fetch("Hello"), "Hallo");
  Lexicon fresh;
  U::get_readonly_tie(path, fresh);
  EXPECT_EQ(fresh.fetch("Hello"), "Servus");
  // An empty map makes a valid empty database.
  ASSERT_TRUE(U::create_cdb(path, Map{}));
  Lexicon empty;
  EXPECT_TRUE(U::get_readonly_tie(path, empty));
  EXPECT_TRUE(empty.keys().empty());
  // A folder that does not exist: nothing is written.
  EXPECT_FALSE(U::create_cdb(root.root() + "/nope/x.cdb", Map{}));
  // The capture starts only here, so the single line counted below comes from the empty path and
  // not from the missing folder.
  LogCapture log;
  EXPECT_FALSE(U::create_cdb("", Map{}));
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(LexiconFiles, BrokenAndMissingFilesLeaveTheTableEmpty) {
  Tavrin::Test::FixtureRoot root;
  LogCapture log;
  std::string db = U::Paths::get_locale_database_root();
  Tavrin::Test::write_file(db + "/fr.cdb", "this is not a cdb file");
  Lexicon table;
  std::optional<std::string> version, encoding;
  // A marker value, so that any change to errno inside init_lexicon shows; the caller must get its
  // own errno back even though reading the file failed.
  errno = 1234;
  // The returned path tells which file was chosen, not that it could be loaded: here the table
  // stays empty and a warning is logged.
  EXPECT_EQ(U::init_lexicon("fr", table, &version, &encoding), db + "/fr.cdb");
  EXPECT_EQ(errno, 1234);
  EXPECT_FALSE(table.non_empty());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, "warn");
  EXPECT_NE(log.lines[0].second.find("fr.cdb"), std::string::npos);
  EXPECT_NE(log.lines[0].second.find(Tavrin::errno_text(EPROTO)), std::string::npos) << log.lines[0].second;
  // The encoding was unset on entry, so it gets the default even though the database is
  // unreadable.
  EXPECT_EQ(encoding, "utf-8");
  // No database file: nothing, and an info line only when a source lexicon exists.
  log.lines.clear();
  EXPECT_FALSE(U::init_lexicon("es", table, nullptr, nullptr));
  EXPECT_TRUE(log.lines.empty());
  Tavrin::Test::write_file(U::Paths::get_locale_yaml_root() + "/es.yaml", "x: y\n");
  EXPECT_FALSE(U::init_lexicon("es", table, nullptr, nullptr));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, "info");
  {
    // With this setting on, the same missing database adds no line, so the count stays at the one
    // logged before.
    Tavrin::Local compiler(U::settings.i_am_the_compiler, true);
    EXPECT_FALSE(U::init_lexicon("es", table, nullptr, nullptr));
    EXPECT_EQ(log.lines.size(), 1u);
  }
  // A file that is a cdb but breaks on lookup is dropped by the probe.
  std::string garbage(4096, '\xff');
  // A cdb file begins with 2048 bytes of table offsets and lengths. Here each of them reads as
  // 0xFFFFFFFF, far past the 4096 bytes that exist, so the file is long enough but a lookup cannot
  // succeed.
  Tavrin::Test::write_file(db + "/it.cdb", garbage);
  log.lines.clear();
  Lexicon broken;
  EXPECT_FALSE(U::get_readonly_tie(db + "/it.cdb", broken));
  EXPECT_FALSE(broken.non_empty());
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_FALSE(U::get_readonly_tie(db + "/none.cdb", broken));
  EXPECT_FALSE(U::get_readonly_tie("", broken));
}

TEST(LexiconFiles, ThemeFileFirstAndOnlyForSafeNames) {
  Tavrin::Test::FixtureRoot root;
  std::string db = U::Paths::get_locale_database_root();
  Tavrin::Test::make_dirs(db + "/themes/dark");
  Tavrin::Test::make_dirs(db + "/x");
  ASSERT_TRUE(U::create_cdb(db + "/de.cdb", Map{{"__VERSION", Value("general")}}));
  ASSERT_TRUE(U::create_cdb(db + "/themes/dark/de.cdb", Map{{"__VERSION", Value("theme")}}));
  // A theme name that climbs out of the themes folder would reach this file.
  ASSERT_TRUE(U::create_cdb(db + "/x/de.cdb", Map{{"__VERSION", Value("escaped")}}));
  // Only "dark" has its own de.cdb. "light" has none and falls back to the general file. "../x"
  // would resolve from themes/ to the x folder that exists, so getting "general" proves the name
  // was refused and not merely not found.
  struct Case {
    const char* theme;
    const char* want;
  } cases[] = {
      {nullptr, "general"}, {"dark", "theme"}, {"light", "general"}, {"../x", "general"}, {"", "general"}};
  for (const auto& c : cases) {
    // Built anew on each pass, so the theme of one case is erased before the next begins.
    ThemeGuard theme(c.theme);
    Lexicon table;
    std::optional<std::string> version, encoding = std::string("latin1");
    ASSERT_TRUE(U::init_lexicon("de", table, &version, &encoding));
    EXPECT_EQ(version, c.want) << (c.theme ? c.theme : "(none)");
    EXPECT_EQ(encoding, "latin1");  // a set encoding is kept
  }
  Lexicon table;
  // The language tag is held to the same kind of rule as the theme name, since it too becomes part
  // of a path.
  EXPECT_FALSE(U::init_lexicon("../de", table, nullptr, nullptr));
  EXPECT_FALSE(U::is_safe_name(".."));
  EXPECT_FALSE(U::is_safe_name("a/b"));
  EXPECT_TRUE(U::is_safe_name("pt_br"));
}

TEST(LexiconFiles, InitPackageAttachesTheClassLexiconOnce) {
  Tavrin::Test::FixtureRoot root;
  std::string db = U::Paths::get_locale_database_root();
  Tavrin::Test::make_dirs(db);
  ASSERT_TRUE(U::create_cdb(db + "/nl.cdb", Map{{"Yes", Value("Ja")}, {"__VERSION", Value("3")}}));
  U::init_package("PkgTest::nl");
  auto c = Tavrin::Ext::Locale::Maketext::language_class("PkgTest::nl");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->cdb_file_path, db + "/nl.cdb");
  EXPECT_EQ(c->version, "3");
  EXPECT_EQ(*c->encoding, "utf-8");
  EXPECT_EQ(c->lexicon->fetch("Yes"), "Ja");
  // The file now says "Jawel"; a second init_package that attached the lexicon again would make
  // the last check see that instead of "Ja".
  ASSERT_TRUE(U::create_cdb(db + "/nl.cdb", Map{{"Yes", Value("Jawel")}}));
  U::init_package("PkgTest::nl");
  EXPECT_EQ(c->lexicon->fetch("Yes"), "Ja");
}

TEST(LexiconFiles, KeyWalkOverCorruptRecordsStopsAtTheEnd) {
  Tavrin::Test::FixtureRoot root;
  const std::string path = root.root() + "/walk.cdb";
  ASSERT_TRUE(U::create_cdb(path, Map{{"a", Value("b")}, {"c", Value("d")}}));
  const std::string good = Tavrin::Test::read_file(path);
  // The first record's header (at 2048) holds the key and value lengths, little-endian.
  auto with_lengths = [&](std::uint32_t klen, std::uint32_t vlen) {
    std::string file = good;
    // Writes each length lowest byte first, so 0xFFFFFFF7 becomes F7 FF FF FF.
    for (int i = 0; i < 4; ++i) {
      file[2048 + i] = static_cast<char>((klen >> (8 * i)) & 0xff);
      file[2052 + i] = static_cast<char>((vlen >> (8 * i)) & 0xff);
    }
    return file;
  };
  struct Case {
    const char* what;
    std::string file;
    std::size_t max_keys;
  };
  // A record takes 8 header bytes plus key plus value. With a key of 1 and a value of 0xFFFFFFF7
  // the sum is 2^32, which is 0 in 32 bits, so the walk would return to 2048 forever. With
  // 0xFFFFFFF0 it is 7 less, which leads to 2041, inside the table area.
  const Case cases[] = {
      {"intact", good, 2},
      {"lengths that wrap back to the same record", with_lengths(1, 0xFFFFFFF7u), 1},
      {"lengths that wrap back before the data", with_lengths(1, 0xFFFFFFF0u), 1},
      {"a value reaching past the end", with_lengths(1, 0x7FFFFFFFu), 1},
      {"a key reaching past the end", with_lengths(0xFFFFFFF0u, 0), 0},
  };
  for (const auto& c : cases) {
    Tavrin::Test::write_file(path, c.file);
    U::CdbView view;
    // Opening succeeds for the corrupt files too, so it is the key walk that has to check the
    // lengths.
    ASSERT_TRUE(view.open(path)) << c.what;
    auto keys = view.keys();
    // An upper bound, because a corrupt file may yield fewer keys; the exact list is compared only
    // for the intact one.
    EXPECT_LE(keys.size(), c.max_keys) << c.what;
    if (c.max_keys == 2) {
      EXPECT_EQ(keys, (std::vector<std::string>{"a", "c"}));
    }
  }
}
