// The bracket methods and output contexts on the system's own locale handles.
#include <gtest/gtest.h>

#include "Tavrin/Local.hpp"
#include "Tavrin/Locale.hpp"
#include "Tavrin/Locale/AccountContext.hpp"
#include "Tavrin/Locale/Context.hpp"
#include "Tavrin/Locale/Utils.hpp"
#include "Tavrin/Locale/Utils/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "tests/support/Fixture.hpp"

using Tavrin::Map;
using Tavrin::Value;
namespace L = Tavrin::Locale;

namespace {

// Gives each test an English base lexicon and a French locale made of a class file and a lexicon.
// The directory has to exist before the lexicons are written, and a failed ASSERT in SetUp keeps
// the test body from running.
class BracketMethodsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tavrin::reset_process_state();
    L::set_account_context(nullptr);
    const std::string db = L::Utils::Paths::get_locale_database_root();
    Tavrin::Test::make_dirs(db);
    ASSERT_TRUE(L::Utils::create_cdb(db + "/en.cdb", Map{{"__VERSION", Value("1")}}));
    Tavrin::Test::write_file(L::language_class_dir() + "/fr.lc", "");
    ASSERT_TRUE(
        L::Utils::create_cdb(db + "/fr.cdb", Map{{"[_1] files", Value("[quant,_1,fichier,fichiers]")}}));
  }
  void TearDown() override {
    Tavrin::reset_process_state();
    L::set_account_context(nullptr);
  }
  Tavrin::Test::FixtureRoot root_;
};

TEST_F(BracketMethodsTest, SystemHandlesFormatAndMarkUp) {
  auto fr = L::get_handle({Value("fr")});
  ASSERT_TRUE(fr);
  // French uses the singular for zero, so 0 takes "fichier" and 2 takes "fichiers".
  EXPECT_EQ(fr->maketext("[_1] files", {0}), "0 fichier");
  EXPECT_EQ(fr->maketext("[_1] files", {2}), "2 fichiers");
  EXPECT_EQ(fr->maketext("[list_or,_*]", {"a", "b", "c"}), "a, b ou c");
  fr->set_context_plain();
  // 2048 bytes are 2 KB, joined by a no-break space, here as its two UTF-8 bytes and as an entity
  // in the html context below.
  EXPECT_EQ(fr->maketext("[format_bytes,_1]", {2048}), "2\xC2\xA0KB");

  Tavrin::Local ctx(L::Context::settings.DEFAULT_OUTPUT_CONTEXT, std::optional<std::string>("html"));
  // A new handle is needed, because the context is settled when a handle is made.
  auto html = L::get_non_singleton_handle({Value("en")});
  EXPECT_EQ(html->get_context(), "html");
  // Both arguments are escaped: the ampersand in the address and the angle brackets in the text.
  EXPECT_EQ(html->maketext("[output,url,_1,_2]", {"/x?a=1&b=2", "<b>"}),
            "<a href=\"/x?a=1&amp;b=2\">&lt;b&gt;</a>");
  EXPECT_EQ(html->maketext("[format_bytes,_1]", {2048}), "2&nbsp;KB");
  EXPECT_EQ(html->output_tavrin_error("begin"), "<span class=\"error-text\">");
}

TEST_F(BracketMethodsTest, DatesAndNamesOfTheHandleClass) {
  auto fr = L::get_handle({Value("fr")});
  ASSERT_TRUE(fr);
  // The handle class's own date parser takes ISO 8601 times with their offset.
  EXPECT_EQ(fr->maketext("[datetime,_1,yyyy-MM-dd HH:mm]", {"2024-02-29T12:30:00+02:00"}),
            "2024-02-29 10:30");
  // 86400 seconds are one day after the epoch, hence 2 January.
  EXPECT_EQ(fr->maketext("[datetime,_1,date_format_long,UTC]", {86400}), "2 janvier 1970");
  // 400 days run past the 365 of 1970 and end in early February 1971, so the year is the same in
  // whatever zone the machine uses.
  EXPECT_EQ(fr->maketext("[local_datetime,_1,yyyy]", {86400 * 400}), "1971");
  EXPECT_EQ(fr->maketext("[current_year]"), std::to_string(fr->current_year()));
  EXPECT_EQ(fr->maketext("[get_locale_name,de]"), fr->get_locale_name(std::string("de")));
  // A tag without a known name is returned as it came.
  EXPECT_EQ(fr->maketext("[get_locale_name,xx-bogus]"), "xx-bogus");
}

}  // namespace
