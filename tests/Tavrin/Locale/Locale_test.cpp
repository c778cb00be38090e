/*
 * Exercises locale handles from the choice of a language to the rendered phrase. Explicit tags
 * come first, then the session cookie, the account record and the server locale, with English as
 * the last resort. The chosen handle looks phrases up in its locale's cdb lexicon, fills in their
 * brackets and falls back to the phrase itself. Tests install lexicons under a temporary root and
 * steer the choice through the account context, the environment and files. Handles and the text of
 * the server locale file are kept for the process, so a test that changes what lies beneath them
 * has to reset or clear first.
 */
#include "Tavrin/Locale.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "Tavrin/Carp.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Imports.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Locale/AccountContext.hpp"
#include "Tavrin/Locale/Context.hpp"
#include "Tavrin/Locale/Log.hpp"
#include "Tavrin/Locale/Utils.hpp"
#include "Tavrin/Locale/Utils/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "tests/support/Fixture.hpp"

using Tavrin::List;
using Tavrin::Map;
using Tavrin::Value;
namespace L = Tavrin::Locale;

namespace {

// An environment variable set (or unset) for the scope.
class EnvGuard {
 public:
  // A null value unsets the variable. The old value is copied because the memory behind getenv may
  // change with the next setenv, while the name is kept as a bare pointer and must outlive the
  // guard.
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) saved_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // An empty saved_ means that the variable did not exist, which is not the same as an empty
  // value, so it is removed again.
  ~EnvGuard() { saved_ ? setenv(name_, saved_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// A fresh root with installed locales, a clean account context and no locale environment.
class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first, so that nothing kept from an earlier test answers the calls below.
    Tavrin::reset_process_state();
    // Null still leaves a usable context: tests go on to fill the record, cookies and tnconf of
    // account_context().
    L::set_account_context(nullptr);
    db_ = L::Utils::Paths::get_locale_database_root();
    Tavrin::Test::make_dirs(db_);
    // The base lexicon that every installation has.
    ASSERT_TRUE(L::Utils::create_cdb(db_ + "/en.cdb", Map{{"__VERSION", Value("1")}}));
  }
  void TearDown() override {
    Tavrin::reset_process_state();
    L::set_account_context(nullptr);
  }
  // A locale: its language-class file and its lexicon.
  void install(const std::string& tag, Map lexicon) {
    // The class file may be empty, since the phrases come from the lexicon. Installing a tag again
    // overwrites both files.
    Tavrin::Test::write_file(L::language_class_dir() + "/" + tag + ".lc", "");
    ASSERT_TRUE(L::Utils::create_cdb(db_ + "/" + tag + ".cdb", lexicon));
  }
  Tavrin::Test::FixtureRoot root_;
  std::string db_;
  // These three guards keep the environment of whoever runs the tests from influencing the choice
  // of locale.
  EnvGuard cookie_{"HTTP_COOKIE", nullptr};
  EnvGuard server_{"TAVRIN_SERVER_LOCALE", nullptr};
  EnvGuard remote_{"REMOTE_USER", nullptr};
  std::vector<std::pair<std::string, std::string>> log_;
  // Declared after log_ and therefore destroyed before it, so the earlier sink is back by the time
  // the vector goes.
  Tavrin::Local<std::function<void(std::string_view, std::string_view)>> sink_{
      L::Log::settings.sink,
      [this](std::string_view level, std::string_view m) { log_.emplace_back(level, m); }};
};

// The __VERSION entry is not a phrase: it turns up as the version of the language class.
Map german() {
  return Map{{"Hello, [_1].", Value("Hallo, [_1].")},
             {"You have [quant,_1,file,files].", Value("Sie haben [quant,_1,Datei,Dateien].")},
             {"The file “[_1]” is missing.", Value("Die Datei „[_1]“ fehlt.")},
             {"__VERSION", Value("2")}};
}

}  // namespace

TEST_F(LocaleTest, WithoutAnyChoiceTheBaseLocaleServes) {
  auto h = L::get_handle();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->language_class_name(), "Tavrin::Locale::en");
  EXPECT_EQ(h->get_language_tag(), "en");
  EXPECT_EQ(h->maketext("Hello, [_1].", {"Ann"}), "Hello, Ann.");
  // A missing phrase renders itself, with its brackets filled in.
  EXPECT_EQ(h->maketext("[quant,_1,apple,apples] left", {3}), "3 apples left");
  EXPECT_EQ(h->maketext("_underscored"), "_underscored");
  EXPECT_TRUE(h->use_external_lex_cache);
  EXPECT_EQ(h->encoding(), "utf-8");
  // The same tags give the same handle; an alias tag gives the base tag's handle.
  EXPECT_EQ(L::get_handle().get(), h.get());
  // Counts reuses, not requests: the call that built the handle adds nothing, the second gives 1,
  // and the two alias tags below bring it to 3.
  EXPECT_EQ(h->_singleton_reused, 1);
  EXPECT_EQ(L::get_handle({"en_us"}).get(), h.get());
  EXPECT_EQ(L::get_handle({"i_default"}).get(), h.get());
  EXPECT_EQ(h->_singleton_reused, 3);
  // A locale that is not installed is dropped before any class is tried.
  EXPECT_EQ(L::get_handle({"xx"}).get(), h.get());
  EXPECT_EQ(L::lh().get(), h.get());
}

TEST_F(LocaleTest, AccessorsShareTheProcessHandle) {
  auto accessor = L::import({"lh"});
  ASSERT_TRUE(accessor);
  EXPECT_EQ(accessor().get(), L::get_handle().get());
  // Only a list holding just "lh" yields an accessor; an empty list, an extra name or another name
  // gives an empty function.
  EXPECT_FALSE(L::import({}));
  EXPECT_FALSE(L::import({"lh", "x"}));
  EXPECT_FALSE(L::import({"maketext"}));
  auto shared = Tavrin::Imports::locale();
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared.get(), L::get_handle().get());
  EXPECT_EQ(Tavrin::Imports::locale().get(), shared.get());
  Tavrin::reset_process_state();
  // The old handle is still held by shared, so the new one cannot sit at the same address and the
  // comparison is reliable.
  EXPECT_NE(Tavrin::Imports::locale().get(), shared.get());
}

TEST_F(LocaleTest, GermanLexiconChosenByTheSessionCookie) {
  install("de", german());
  // Nested inside the fixture's guard: at the end of the test the variable is unset again, and
  // only the fixture restores the outside value.
  EnvGuard cookie("HTTP_COOKIE", "theme=x; session_locale=de");
  auto h = L::get_handle();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->language_class_name(), "Tavrin::Locale::de");
  EXPECT_EQ(h->maketext("Hello, [_1].", {"Ann"}), "Hallo, Ann.");
  // Numbers in the locale's own format.
  EXPECT_EQ(h->maketext("You have [quant,_1,file,files].", {1234}), "Sie haben 1.234 Dateien.");
  // A phrase that the German lexicon lacks is rendered from its own text, with the brackets still
  // filled in.
  EXPECT_EQ(h->maketext("Not translated, [_1].", {"x"}), "Not translated, x.");
  EXPECT_EQ(L::account_context().cookies().find("session_locale")->as_bytes(), "de");
  EXPECT_EQ(h->get_cdb_file_path(false), db_ + "/de.cdb");
  auto c = Tavrin::Ext::Locale::Maketext::language_class("Tavrin::Locale::de");
  EXPECT_EQ(c->version, "2");
  // Compiled once: the entry is kept in the handle's own cache.
  ASSERT_TRUE(h->_external_lex_cache);
  EXPECT_TRUE(h->_external_lex_cache->entries.count("Hello, [_1]."));
  // Explicit tags win over the cookie; a first undefined tag means no explicit tags.
  EXPECT_EQ(L::get_handle({"en"})->get_language_tag(), "en");
  // The undefined first tag cancels the whole list, so "en" is ignored and the cookie's German
  // handle returns.
  EXPECT_EQ(L::get_handle({Value(), "en"}).get(), h.get());
}

TEST_F(LocaleTest, TheOrderOfSources) {
  install("de", german());
  install("fr", Map{{"Hello, [_1].", Value("Bonjour, [_1].")}});
  // Held by reference, so each set below changes the record that the next get_handle reads.
  Map& record = L::account_context().record();
  // Asks for a handle each time, since the choice has to follow the sources as they change.
  auto tag = [] { return L::get_handle()->get_language_tag(); };
  // The server locale (environment first, then the file).
  Tavrin::Test::write_file(L::server_locale_file(), "fr");
  EXPECT_EQ(tag(), "fr");
  {
    EnvGuard env("TAVRIN_SERVER_LOCALE", "de");
    EXPECT_EQ(tag(), "de");
  }
  {
    // A value with other characters makes the server locale undefined: the base tag serves.
    EnvGuard env("TAVRIN_SERVER_LOCALE", "de/../x");
    // A bad environment value does not fall through to the file, which still says "fr".
    EXPECT_FALSE(L::get_server_locale());
    EXPECT_EQ(tag(), "en");
  }
  // The account's old-style LANG is mapped; LOCALE wins and is taken as it stands.
  record.set("LANG", Value("german"));
  // The account outranks the server file, so the mapped "german" gives "de" and not "fr".
  EXPECT_EQ(tag(), "de");
  record.set("LOCALE", Value("fr"));
  EXPECT_EQ(tag(), "fr");
  record.set("LOCALE", Value("german"));
  // LOCALE gets no mapping, and "german" is not an installed tag. The choice then ends at the base
  // tag without trying LANG, which would have given "de".
  EXPECT_EQ(tag(), "en");
  // The cookie comes before the account, and old-style names in it are mapped.
  L::account_context().cookies().set("session_locale", Value("deutsch"));
  // The cookie settles it although the record still holds the useless LOCALE.
  EXPECT_EQ(tag(), "de");
}

TEST_F(LocaleTest, ServerLocaleFile) {
  auto file = L::server_locale_file();
  EXPECT_EQ(L::get_server_locale(), "");  // missing: empty, no warning
  EXPECT_TRUE(log_.empty());
  L::_clear_cache();
  // 10001 bytes are written and 8192 come back: the read has an upper limit.
  Tavrin::Test::write_file(file, std::string(10000, 'a') + "\n");
  EXPECT_EQ(L::get_server_locale()->size(), 8192u);
  Tavrin::Test::write_file(file, "de\n");
  EXPECT_EQ(L::get_server_locale()->size(), 8192u);  // read once per process
  L::_clear_cache();
  // The line break stays in the returned text, so callers get the file's content untrimmed.
  EXPECT_EQ(L::get_server_locale(), "de\n");
  L::_clear_cache();
  Tavrin::Test::write_file(file, "");
  EXPECT_EQ(L::get_server_locale(), "");
  // The missing file at the start added nothing to the log, so this single entry belongs to the
  // empty one.
  EXPECT_EQ(log_.size(), 1u);  // an empty file is reported
  {
    EnvGuard env("TAVRIN_SERVER_LOCALE", "");
    EXPECT_EQ(L::get_server_locale(), "");
  }
  L::account_context().tnconf().set("server_locale", Value("ja"));
  // The account's tnconf value is seen at once, without clearing the cache, and comes before the
  // file.
  EXPECT_EQ(L::get_server_locale(), "ja");
  L::account_context().tnconf().set("tavrin_locale", Value("ko"));
  // A separate key serves this lookup: "ko" is returned although server_locale still says "ja".
  EXPECT_EQ(L::get_locale_for_user_tavrin(), "ko");
}

TEST_F(LocaleTest, ThemeNamesNeverReachTheFileSystemUnchecked) {
  install("de", german());
  Tavrin::Test::make_dirs(db_ + "/themes/dark");
  Tavrin::Test::make_dirs(db_ + "/x");
  // A decoy at the place where "themes/../x" would lead. If the theme name were joined to the path
  // as given, the text would start with ESCAPED.
  ASSERT_TRUE(L::Utils::create_cdb(db_ + "/x/de.cdb", Map{{"Hello, [_1].", Value("ESCAPED [_1]")}}));
  ASSERT_TRUE(L::Utils::create_cdb(db_ + "/themes/dark/de.cdb", Map{{"Hello, [_1].", Value("Dunkel [_1]")}}));
  L::account_context().record().set("RS", Value("../x"));
  EXPECT_EQ(L::get_handle({"de"})->maketext("Hello, [_1].", {"A"}), "Hallo, A.");
  // Drops the German handle built while the theme was refused, so the next one is made with "dark"
  // in effect.
  Tavrin::reset_process_state();
  L::account_context().record().set("RS", Value("dark"));
  EXPECT_EQ(L::get_handle({"de"})->maketext("Hello, [_1].", {"A"}), "Dunkel A");
  // Tags from outside never name a file either.
  EXPECT_EQ(L::get_handle({"../de"})->get_language_tag(), "en");
}

TEST_F(LocaleTest, WhitelistAndContexts) {
  // Registering a method only makes it known. A phrase may call it once the custom whitelist names
  // it too, so the first call to shout below throws.
  Tavrin::Ext::Locale::Maketext::register_method("shout", [](Tavrin::Ext::Locale::Maketext&, const List& a) {
    return Value(Tavrin::to_text(a.at(0)) + "!");
  });
  auto h = L::get_handle();
  EXPECT_EQ(h->maketext("[numf,_1]", {1000}), "1,000");
  EXPECT_THROW(h->maketext("[shout,_1]", {"a"}), Tavrin::Exception);
  EXPECT_THROW(h->maketext("[_compile,x]"), Tavrin::Exception);
  // Without the reset the handle built before the whitelist file existed would be served again.
  Tavrin::reset_process_state();
  // The empty line must be harmless, and _compile is listed to show that naming it here does not
  // release it.
  Tavrin::Test::write_file(L::custom_whitelist_file(), "shout\n\n_compile\n");
  h = L::get_handle();
  EXPECT_EQ(h->maketext("[shout,_1]", {"a"}), "a!");
  EXPECT_THROW(h->maketext("[_compile,x]"), Tavrin::Exception);  // the blacklist still wins
  // Undecided: ansi on a terminal, else html.
  EXPECT_EQ(h->get_context(), ::isatty(0) ? "ansi" : "html");
  {
    Tavrin::Local ctx(L::Context::settings.DEFAULT_OUTPUT_CONTEXT, std::optional<std::string>("html"));
    EXPECT_EQ(L::get_non_singleton_handle()->get_context(), "html");
    EXPECT_EQ(L::get_non_singleton_handle()->output_tavrin_error("begin"), "<span class=\"error-text\">");
    // Assigned while ctx is active, so the guard discards the bad value at the end of the block.
    // An unknown context is refused when the handle is made.
    L::Context::settings.DEFAULT_OUTPUT_CONTEXT = "bogus";
    EXPECT_THROW(L::get_non_singleton_handle(), Tavrin::Exception);
  }
  // With no default output context set any more, the output format of Carp decides the context of
  // a new handle.
  Tavrin::Local format(Tavrin::Carp::settings.OUTPUT_FORMAT, std::optional<std::string>("html"));
  auto html = L::get_non_singleton_handle();
  EXPECT_EQ(html->get_context(), "html");
  html->set_context_ansi();
  EXPECT_EQ(html->output_tavrin_error("end"), "\x1b[0m");
  // A part other than the known ones gives an empty text, not an error.
  EXPECT_EQ(html->output_tavrin_error("middle"), "");
}

TEST_F(LocaleTest, DirectionsNamesAndLocaleLists) {
  install("ar", Map{});
  install("he", Map{});
  // Not the tag of a known language: being installed is enough to be listed and to count as valid.
  install("zz_test", Map{});
  auto ar = L::get_handle({"ar"});
  ASSERT_EQ(ar->get_language_tag(), "ar");
  EXPECT_EQ(ar->is_rtl(), 1);
  EXPECT_EQ(L::get_handle({"he"})->is_rtl(), 1);
  auto en = L::get_handle();
  EXPECT_EQ(en->is_rtl(), 0);
  // Orientation is answered for tags that are not installed, such as this regional one.
  EXPECT_EQ(en->get_language_tag_character_orientation("en_GB"), L::LTR_WORD);
  EXPECT_EQ(en->get_language_tag_character_orientation("fa"), L::RTL_WORD);  // not in the table
  EXPECT_EQ(en->get_html_dir_attr("ar", true), "rtl");
  EXPECT_EQ(en->get_html_dir_attr(), "ltr");
  // A value that is neither a direction nor a usable tag gives no result at all.
  EXPECT_FALSE(en->get_html_dir_attr("sideways"));
  EXPECT_EQ(en->get_locale_name_or_tag("de"), "German");
  // With true the name comes in the language's own words, "Deutsch", otherwise in the handle's
  // language, "German".
  EXPECT_EQ(en->get_locale_name_or_tag("de", true), "Deutsch");
  EXPECT_EQ(en->get_locale_name_or_tag("qq"), "qq");
  EXPECT_EQ(en->get_locale_name_or_tag(), "English");
  Tavrin::Test::write_file(L::internal_locale_dir() + "/i_tavrin_test.yaml",
                           "---\ndisplay_name: \"Test locale\"\n");
  EXPECT_EQ(en->get_locale_name_or_nothing("i_tavrin_test"), "Test locale");
  // A tag with path characters yields nothing, so it cannot lead the lookup out of the directory.
  EXPECT_FALSE(en->get_locale_name_or_nothing("i_../x"));
  EXPECT_EQ(en->list_available_locales(), (std::vector<std::string>{"ar", "he", "zz_test"}));
  auto locales = en->get_locales();
  // The three installed tags plus the base locale, which list_available_locales leaves out.
  ASSERT_EQ(locales->size(), 4u);
  for (const auto& rec : *locales) {
    std::string tag = rec.find("locale")->as_bytes();
    EXPECT_EQ(rec.find("direction")->as_bytes(), tag == "ar" || tag == "he" ? "rtl" : "ltr") << tag;
  }
  EXPECT_EQ(en->tavrin_is_valid_locale("zz_test"), 1);
  // The name of "de" is known, but only installed locales are valid and this test has not
  // installed it.
  EXPECT_EQ(en->tavrin_is_valid_locale("de"), 0);
  EXPECT_TRUE(en->tag_is_default_locale());
  EXPECT_FALSE(ar->tag_is_default_locale());
  auto menu = en->get_locale_menu_arrayref();
  // The same pointer comes back, so the menu is built once and shared; callers must not alter it
  // for themselves.
  EXPECT_EQ(en->get_locale_menu_arrayref().get(), menu.get());
  EXPECT_EQ(menu->at(0).find("ar")->as_bytes(), "العربية");
  // Locales that have a name but are not installed appear in this other menu.
  EXPECT_TRUE(en->get_non_existent_locale_menu_arrayref()->at(0).find("de"));
}

TEST_F(LocaleTest, NestedSetUpWarnsThenRaises) {
  // Asks for a handle from inside the set-up of one. The outer get_handle reads tnconf, which
  // calls get_handle again, and that call reads tnconf once more. The depth limit of 2 ends the
  // chain: the first nested request only warns, the deeper one raises, and catching the error here
  // lets the outer call finish.
  struct Reentrant : L::AccountContext {
    int depth = 0;
    std::vector<std::string> errors;
    Map& tnconf() override {
      if (depth < 2) {
        ++depth;
        try {
          L::get_handle();
        } catch (const Tavrin::Exception& e) {
          errors.push_back(e.to_string_no_id());
        }
      }
      return tnconf_;
    }
  };
  // Kept here as well as in the account context, so the recorded errors can be read afterwards.
  auto ctx = std::make_shared<Reentrant>();
  L::set_account_context(ctx);
  Tavrin::Local localize(Tavrin::Exception::settings.LOCALIZE_STRINGS, true);
  Tavrin::Local creating(Tavrin::Exception::settings.IN_EXCEPTION_CREATION, true);
  EXPECT_TRUE(L::get_handle());
  ASSERT_EQ(ctx->errors.size(), 1u);
  EXPECT_NE(ctx->errors[0].find("requested again"), std::string::npos);
  // Turned off on the way, although it was set to true above; the guard puts the earlier value
  // back at the end.
  EXPECT_FALSE(Tavrin::Exception::settings.LOCALIZE_STRINGS);
  // The nesting counter must be back at 0 even though one level was left by an exception, or later
  // requests would look nested.
  EXPECT_EQ(L::settings.IN_REAL_GET_HANDLE, 0);
  bool warned = false;
  for (const auto& [level, msg] : log_)
    warned |= level == "warn" && msg.find("requested again") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(LocaleTest, MissingPhrasesAreLoggedWhenTheAccountAsks) {
  install("de", german());
  L::account_context().record().set("LOCALE_LOG_MISSING", Value(1));
  auto h = L::get_handle({"de"});
  // The caller still gets the phrase itself; the log entry names both the phrase and the lexicon
  // that lacks it.
  EXPECT_EQ(h->maketext("Nowhere"), "Nowhere");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].first, "info");
  EXPECT_NE(log_[0].second.find("Nowhere"), std::string::npos);
  EXPECT_NE(log_[0].second.find(db_ + "/de.cdb"), std::string::npos) << log_[0].second;
}

TEST_F(LocaleTest, ExceptionsRenderThroughTheHandle) {
  install("de", german());
  EXPECT_TRUE(Tavrin::Exception::settings.renderer);
  L::account_context().record().set("LOCALE", Value("de"));
  auto e = Tavrin::Exception::create("IO::FileNotFound", "The file “[_1]” is missing.", {"a.txt"});
  // The German text follows the account's LOCALE, while the English text below comes from the
  // phrase given to create.
  EXPECT_EQ(e->to_locale_string_no_id(), "Die Datei „a.txt“ fehlt.");
  EXPECT_EQ(e->to_en_string_no_id(), "The file “a.txt” is missing.");
  // A bracket error in a phrase falls back to the plain fill-in.
  auto bad = Tavrin::Exception::create("Generic", "Broken [_1", {"x"});
  // The bracket is never closed, so there is no placeholder to fill: the text stays as written and
  // "x" goes unused.
  EXPECT_EQ(bad->to_locale_string_no_id(), "Broken [_1");
}

TEST_F(LocaleTest, LexiconsDetachAndAttachAgain) {
  install("de", german());
  auto h = L::get_handle({"de"});
  // The lexicon object of the class itself, so detaching and attaching can be watched without
  // going through the handle.
  auto lex = Tavrin::Ext::Locale::Maketext::language_class("Tavrin::Locale::de")->lexicon;
  EXPECT_TRUE(lex->non_empty());
  h->remove_key_from_lexicons("Hello, [_1].");
  // Removing the key does not lose the translation while the lexicon is attached.
  EXPECT_EQ(h->maketext("Hello, [_1].", {"A"}), "Hallo, A.");
  h->tavrin_detach_lexicon();
  EXPECT_FALSE(lex->non_empty());
  // A detached handle has no lexicon path until it is attached again.
  EXPECT_FALSE(h->get_cdb_file_path(false));
  EXPECT_TRUE(h->tavrin_attach_lexicon());
  EXPECT_EQ(lex->fetch("Hello, [_1]."), "Hallo, [_1].");
  EXPECT_TRUE(h->tavrin_reinit_lexicon());
  EXPECT_EQ(L::_reset_singleton_stash(), 1);
  EXPECT_NE(L::get_handle({"de"}).get(), h.get());
}

TEST_F(LocaleTest, DamagedLexiconEntriesCountAsMissing) {
  const std::string phrase = "The file “[_1]” is missing.";
  // Reads four bytes, lowest first, as cdb stores numbers: 00 08 00 00 gives 2048. The cast to
  // unsigned char keeps bytes above 127 from being sign-extended.
  auto u32 = [](const std::string& f, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(f[at + i]);
    return v;
  };
  // The inverse of u32: 0x7FFFFFF0 is stored as F0 FF FF 7F.
  auto put_u32 = [](std::string& f, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  // The phrase's record: its value's length reaches past the end of the file, or its hash slot
  // points past the end.
  auto damage = [&](std::string file, bool slot) {
    // Records start behind the header of 256 entries of 8 bytes, 2048 in all. Each holds the key
    // length, the value length, the key and the value, so two texts of 12 bytes make a step of 8 +
    // 12 + 12 = 32. The search has no end test and relies on the phrase being in the file.
    std::uint32_t at = 2048;
    while (file.compare(at + 8, u32(file, at), phrase) != 0) at += 8 + u32(file, at) + u32(file, at + 4);
    if (!slot) {
      put_u32(file, at + 4, 0x7FFFFFF0u);
      return file;
    }
    std::uint32_t tables = UINT32_MAX;
    // Each header entry starts with the position of its hash table, so the smallest one marks
    // where the records end and the slots begin.
    for (std::size_t i = 0; i < 256; ++i) tables = std::min(tables, u32(file, 8 * i));
    // A slot is a hash followed by a record position, 8 bytes together. The slot holding the
    // phrase's position is redirected, and the others keep working.
    for (std::size_t s = tables; s + 8 <= file.size(); s += 8)
      if (u32(file, s + 4) == at) put_u32(file, s + 4, 0xFFFFFFF0u);
    return file;
  };
  for (const bool slot : {false, true}) {
    // The second pass needs both the reset and the new install, or it would start from the file
    // already damaged by the first.
    Tavrin::reset_process_state();
    install("de", german());
    const std::string path = db_ + "/de.cdb";
    Tavrin::Test::write_file(path, damage(Tavrin::Test::read_file(path), slot));
    // Cleared so that the count below covers one kind of damage only.
    log_.clear();
    auto h = L::get_handle({"de"});
    ASSERT_EQ(h->get_language_tag(), "de");
    // Asked twice because the damage must be reported once, not at each lookup: the total below
    // stays at 1.
    for (int round = 0; round < 2; ++round) {
      std::string said;
      ASSERT_NO_THROW(said = h->maketext(phrase, {"a.txt"})) << slot;
      EXPECT_EQ(said, "The file “a.txt” is missing.") << slot;
      // An undamaged entry of the same file still translates.
      EXPECT_EQ(h->maketext("Hello, [_1].", {"A"}), "Hallo, A.") << slot;
    }
    std::size_t warnings = 0;
    for (const auto& [level, line] : log_)
      warnings += level == "warn" && line.find(path) != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1u) << slot;
  }
}

TEST_F(LocaleTest, DatesUserLocaleAndApi2) {
  install("de", german());
  auto de = L::get_handle({"de"});
  EXPECT_EQ(de->datetime(Value(0), std::string("yyyy-MM-dd HH:mm"), std::string("UTC")), "1970-01-01 00:00");
  // 12:30 at an offset of two hours is 10:30 UTC, which is also the zone used when none is given.
  EXPECT_EQ(de->datetime(Value("2024-02-29T12:30:00+02:00"), std::string("yyyy-MM-dd HH:mm")),
            "2024-02-29 10:30");
  EXPECT_EQ(de->datetime(Value(86400), std::string("date_format_long")), "2. Januar 1970");
  EXPECT_THROW(de->datetime(Value("yesterday")), Tavrin::Exception);
  EXPECT_GE(de->current_year(), 2024);
  auto multi = de->get_lookup_hash_of_multi_epoch_datetime({0, 60}, std::string("HH:mm"), std::string("UTC"));
  // The results are keyed by the epoch number as text, so 60 seconds is found under "60" and reads
  // 00:01.
  EXPECT_EQ(multi.find("60")->as_bytes(), "00:01");
  // This spelling of the name has to work too and gives the same kind of map.
  multi = de->get_lookup_hash_of_mutli_epoch_datetime({120}, std::string("HH:mm"), std::string("UTC"));
  EXPECT_EQ(multi.find("120")->as_bytes(), "00:02");
  // The default context cannot save a locale: the failure is a localized exception.
  EXPECT_THROW(de->set_user_locale("de"), Tavrin::Exception);
  EXPECT_THROW(de->set_user_locale("nonsense"), Tavrin::Exception);
  // The failed attempts above left the user's locale unchanged.
  EXPECT_EQ(de->get_user_locale(), "en");
  L::account_context().record().set("LOCALE", Value("de"));
  EXPECT_EQ(de->get_user_locale(), "de");
  EXPECT_EQ(L::api2_get_user_locale_name().find("name")->as_bytes(), "German");
  EXPECT_EQ(L::api2_get_user_locale().find("locale")->as_bytes(), "de");
  EXPECT_EQ(L::api2_get_locale_name({"locale", "fr", "x", "y"}).find("name")->as_bytes(), "French");
  // The pair named locale is preferred, as in the call above; with no such pair, the value of the
  // one given serves, so "ja" is used.
  EXPECT_EQ(L::api2_get_locale_name({"x", "ja"}).find("name")->as_bytes(), "Japanese");
  EXPECT_EQ(L::api2_get_encoding().find("encoding")->as_bytes(), "utf-8");
  EXPECT_EQ(L::api2_numf({"number", 12345}).find("numf")->as_bytes(), "12.345");  // German digits
  EXPECT_EQ(L::api2_get_html_dir_attr().find("dir")->as_bytes(), "ltr");
  EXPECT_EQ(L::_api1_maketext({"Hello, [_1].", "Bo"}), "Hallo, Bo.");
  EXPECT_EQ(L::api1().find("maketext")->find("function")->as_bytes(), "_api1_maketext");
  EXPECT_TRUE(L::api2("numf"));
  // Here maketext belongs to the older interface alone, so the api2 lookup finds nothing.
  EXPECT_FALSE(L::api2("maketext"));
  EXPECT_NE(de->user_feedback_text_for_more_locales().find("version="), std::string::npos);
}
