/*
 * Drives the Utils phrase language from outside: plurals, number and byte formats, lists,
 * conditional texts, dates, lexicon lookup, aliases and markup per output context. Tests mostly
 * get a handle from handle(), run a bracket phrase through maketext() and compare the result with
 * exact bytes; some call the underlying method directly. Handles made in one test share the
 * lexicon of the base class "UT", so an entry stored there is visible to later handles. The output
 * context, by contrast, belongs to a handle, which is why tests that compare contexts make one
 * handle for each.
 */
#include "Tavrin/Ext/Locale/Maketext/Utils.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <sstream>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Locale/Log.hpp"
#include "Tavrin/LocaleString.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"

using Tavrin::List;
using Tavrin::Map;
using Tavrin::Value;
using namespace Tavrin::Ext::Locale;
using Utils = Maketext::Utils;

namespace {

// U+00A0 as UTF-8 bytes, the separator that format_bytes() puts between number and unit outside
// html.
constexpr const char* kNbsp = "\xC2\xA0";

// A handle of language class "UT::<tag>" below base "UT", a class of the extension class with
// an in-memory lexicon in UTF-8.
std::shared_ptr<Utils> handle(const std::string& tag, const std::string& context = "plain") {
  auto base = Maketext::language_class("UT", true);
  base->isa = {Utils::UTILS_CLASS};
  // Made only when absent, so a phrase already stored in the base survives the next handle() call.
  // MissingPhrasesMakethisAndFacts depends on this: it stores "Greeting" and then reads it through
  // a new "de" handle.
  if (!base->lexicon) base->lexicon = std::make_shared<Lexicon>();
  *base->encoding = "utf-8";
  auto c = Maketext::language_class("UT::" + tag, true);
  c->isa = {"UT"};
  // Comes after both isa lists are written and before the handle is made, so that lookups follow
  // the chain "UT::<tag>", "UT", UTILS_CLASS and not an earlier scan.
  Maketext::clear_isa_scan();
  // new_handle() returns the base handle type. The cast yields a Utils because the base class
  // names UTILS_CLASS in its isa list, and the set_context() call below relies on that.
  auto h = std::dynamic_pointer_cast<Utils>(Maketext::new_handle("UT::" + tag));
  h->set_context(context);
  return h;
}

// Resetting on both sides keeps a test independent of the process state left by whatever ran
// before it, and of whether it runs alone or in a group.
class UtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { Tavrin::reset_process_state(); }
  void TearDown() override { Tavrin::reset_process_state(); }
};

// The phrase with its two forms stays the same while the locale changes, so the rows differ only
// by plural rule and number format. The Arabic rows also expect Arabic-Indic digits, two bytes
// each: 100 is D9 A1, D9 A0, D9 A0.
TEST_F(UtilsTest, QuantAcrossLocales) {
  struct Case {
    std::string tag;
    std::vector<std::string> expect;  // for 0, 1, 2, 5, 11, 100
  } cases[] = {
      {"en", {"0 files", "1 file", "2 files", "5 files", "11 files", "100 files"}},
      // French: 0 and 1 are singular.
      {"fr", {"0 file", "1 file", "2 files", "5 files", "11 files", "100 files"}},
      // Arabic: forms are given in canonical category order (zero, one, ...); with two forms
      // zero takes the first, every other category "other" (the last form).
      {"ar",
       {"\xD9\xA0 file", "\xD9\xA1 files", "\xD9\xA2 files", "\xD9\xA5 files", "\xD9\xA1\xD9\xA1 files",
        "\xD9\xA1\xD9\xA0\xD9\xA0 files"}},
  };
  // Must keep the order of the expect lists, since one index picks both the number and its
  // expected text.
  const int numbers[] = {0, 1, 2, 5, 11, 100};
  for (const auto& c : cases) {
    auto h = handle(c.tag);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(c.tag + " " + std::to_string(numbers[i]));
      EXPECT_EQ(h->maketext("[quant,_1,file,files]", {numbers[i]}), c.expect[static_cast<std::size_t>(i)]);
    }
  }
  // All six Arabic categories, each picked by its number.
  auto ar = handle("ar");
  // numerate gives the form without the number. Arabic looks at the last two digits for the higher
  // categories: 5 lies in 3 to 10 and is "few", 11 lies in 11 to 99 and is "many", while 100 ends
  // in 00 and is "other".
  std::string six = "[numerate,_1,zero,one,two,few,many,other]";
  EXPECT_EQ(ar->maketext(six, {0}), "zero");
  EXPECT_EQ(ar->maketext(six, {1}), "one");
  EXPECT_EQ(ar->maketext(six, {2}), "two");
  EXPECT_EQ(ar->maketext(six, {5}), "few");
  EXPECT_EQ(ar->maketext(six, {11}), "many");
  EXPECT_EQ(ar->maketext(six, {100}), "other");
}

TEST_F(UtilsTest, QuantForms) {
  auto en = handle("en");
  // A special zero form stands alone.
  EXPECT_EQ(en->maketext("[quant,_1,file,files,no files]", {0}), "no files");
  // English has two categories, so the third form serves 0 alone and 1 still takes the first.
  EXPECT_EQ(en->maketext("[quant,_1,file,files,no files]", {1}), "1 file");
  // A placeholder puts the number inside the form.
  EXPECT_EQ(en->maketext("[quant,_1,%s file,%s files]", {1234}), "1,234 files");
  // A list gives the number and the maximum of decimal places.
  EXPECT_EQ(en->quant(Value(List{Value(1.23456), Value(1)}), {"unit", "units"}), "1.2 units");
  // Without a stated limit numbers keep at most three decimals: 1.23456 becomes 1.235.
  EXPECT_EQ(en->maketext("[quant,_1,unit,units]", {1.23456}), "1.235 units");
  // In a form with a placeholder, "%%" stands for one literal percent sign.
  EXPECT_EQ(en->maketext("[quant,_1,%s%% done,%s%% done]", {2}), "2% done");
  EXPECT_EQ(en->maketext("[numf,_1]", {1234567}), "1,234,567");
  // The second argument limits the decimals to one, so 1234.56 rounds to 1234.6; German then
  // groups with a point and marks decimals with a comma.
  EXPECT_EQ(handle("de")->maketext("[numf,_1,1]", {1234.56}), "1.234,6");
  // "*" acts as quant and "#" as numf, each inside its own group.
  EXPECT_EQ(en->maketext("[*,_1,cat,cats] and [#,_2]", {2, 5000}), "2 cats and 5,000");
}

// The unit follows the power of 1024 reached by the size and is chosen before rounding: 1500 /
// 1024 = 1.4648 prints as 1.46, and 1048575 / 1024 = 1023.999 rounds to 1,024 without moving up to
// MB. Below 1024 the word "byte" is pluralised and follows an ordinary space. An undefined size
// counts as 0, a negative one keeps its sign, and YB is the last unit, so 2048 of them stay
// "2,048".
TEST_F(UtilsTest, FormatBytes) {
  struct Case {
    Value bytes, max;
    std::string plain;
  } cases[] = {
      {Value(), Value(), "0 bytes"},
      {1, Value(), "1 byte"},
      {1023, Value(), "1,023 bytes"},
      {1024, Value(), std::string("1") + kNbsp + "KB"},
      {1536, Value(), std::string("1.5") + kNbsp + "KB"},
      {1500, Value(), std::string("1.46") + kNbsp + "KB"},      // two decimals by default
      {1500, Value(-1.5), std::string("1.5") + kNbsp + "KB"},   // |-1.5| -> one decimal
      {1048575, Value(), std::string("1,024") + kNbsp + "KB"},  // still the 2^10 unit
      {1048576, Value(), std::string("1") + kNbsp + "MB"},
      {-2048, Value(), std::string("-2") + kNbsp + "KB"},
      {Value(1073741824.0 * 3), Value(), std::string("3") + kNbsp + "GB"},
      {Value(1099511627776.0), Value(), std::string("1") + kNbsp + "TB"},
      {Value(std::ldexp(1.0, 80) * 2048), Value(), std::string("2,048") + kNbsp + "YB"},
  };
  auto h = handle("en");
  for (const auto& c : cases) {
    SCOPED_TRACE(Tavrin::to_text(c.bytes));
    EXPECT_EQ(h->format_bytes(c.bytes, c.max), c.plain);
  }
  // html: the no-break space as a character reference; a later plain call does not inherit it.
  auto html = handle("en", "html");
  EXPECT_EQ(html->maketext("[format_bytes,_1]", {2048}), "2&nbsp;KB");
  EXPECT_EQ(handle("en")->maketext("[format_bytes,_1]", {2048}), std::string("2") + kNbsp + "KB");
  // The same handle now answers with the raw character, so the separator is picked at each call
  // from the current context.
  html->set_context_plain();
  EXPECT_EQ(html->format_bytes(2048), std::string("2") + kNbsp + "KB");
  // The decimal mark follows the locale, while the unit stays "KB".
  EXPECT_EQ(handle("fr")->format_bytes(1536), std::string("1,5") + kNbsp + "KB");
  // A huge or undefined-looking count of decimals is bounded, never undefined behaviour.
  EXPECT_EQ(h->maketext("[format_bytes,_1,1e300]", {1536}), std::string("1.5") + kNbsp + "KB");
  // A count of decimals that is not a number gives the same result as the default of three.
  EXPECT_EQ(h->numf(Value(1.23456), Value(std::nan(""))), "1.235");
}

TEST_F(UtilsTest, ListsAndJoin) {
  auto en = handle("en");
  auto fr = handle("fr");
  // Two arguments, the second a list itself. The joined results name three items, so nested lists
  // are spread into their elements first.
  List items{Value("a"), Value(List{Value("b"), Value("c")})};
  // With three items English sets a comma before the conjunction and French does not.
  EXPECT_EQ(en->maketext("[list_or,_*]", items), "a, b, or c");
  EXPECT_EQ(fr->maketext("[list_or,_*]", items), "a, b ou c");
  EXPECT_EQ(en->maketext("[list_and,_*]", items), "a, b, and c");
  EXPECT_EQ(fr->maketext("[list_and,_*]", items), "a, b et c");
  // Each item gets its own pair of curly quotes, U+201C and U+201D, and the conjunction stays
  // outside them.
  EXPECT_EQ(en->maketext("[list_and_quoted,_*]", {"x", "y"}),
            "\xE2\x80\x9Cx\xE2\x80\x9D and \xE2\x80\x9Cy\xE2\x80\x9D");
  // The quoting of the quoted variants does not stay on the handle.
  EXPECT_EQ(en->maketext("[list_and,_1,_2]", {"x", "y"}), "x and y");
  // The first argument is the separator; the remaining ones are joined after the same spreading.
  EXPECT_EQ(en->maketext("[join,-,_*]", items), "a-b-c");
  // A file name that is not UTF-8 passes byte for byte.
  EXPECT_EQ(en->maketext("[list_and,_1,_2]", {"caf\xE9.txt", "b"}), "caf\xE9.txt and b");
}

TEST_F(UtilsTest, ConditionalTextsAndEmbeddedReferences) {
  auto h = handle("en");
  // Three outcomes for one argument: the first text when it is defined and not empty, the second
  // when undefined, the third when defined but empty. The _1 inside "name _1" is filled from the
  // arguments of the phrase.
  const std::string phrase = "[is_defined,_1,name _1,no name,empty name]";
  EXPECT_EQ(h->maketext(phrase, {"bob"}), "name bob");
  EXPECT_EQ(h->maketext(phrase, {Value()}), "no name");
  EXPECT_EQ(h->maketext(phrase, {""}), "empty name");
  EXPECT_EQ(h->maketext("[boolean,_1,yes _2,no _2,null]", {1, "x"}), "yes x");
  EXPECT_EQ(h->maketext("[boolean,_1,yes _2,no _2,null]", {0, "x"}), "no x");
  EXPECT_EQ(h->maketext("[boolean,_1,yes,no,null]", {Value()}), "null");
  // With no fourth text an undefined value falls to the one for false.
  EXPECT_EQ(h->maketext("[boolean,_1,yes,no]", {Value()}), "no");
  // Negative references count from the end, so _-1 among 1, "a", "z" is "z".
  EXPECT_EQ(h->maketext("[boolean,_1,last is _-1]", {1, "a", "z"}), "last is z");
  // An argument that looks like a reference is never filled in, and comes back unchanged.
  EXPECT_EQ(h->maketext("[boolean,_1,_2 / _3,no]", {1, "_3", "v"}), "_3 / v");
  // comment yields an empty text, which leaves the space before its group at the end of the
  // result.
  EXPECT_EQ(h->maketext("[_1] [comment,ignored]", {"_2x"}), "_2x ");
  EXPECT_THROW(h->maketext("[convert,1,km,mi]"), Tavrin::Exception);
}

// The object's text holds two pieces shaped like references, and with two arguments both _2 and
// _-1 would name "SECRET". A second pass over text already filled in would give "objSECRET
// SECRET", so the exact comparison shows whether filling happens once only. The fourth phrase has
// a genuine _2 beside the object and must still fill that one.
TEST_F(UtilsTest, ReferencesInObjectArgumentsAreNeverFilledIn) {
  // Passed as an object and not as a string, so its text has to be taken while the phrase runs.
  const Value object(std::static_pointer_cast<Tavrin::Object>(Tavrin::LocaleString::create("obj_2 _-1")));
  struct Case {
    const char* phrase;
    const char* context;
    std::string want;
  } cases[] = {
      {"[output,strong,_1]", "plain", "obj_2 _-1"},
      {"[output,strong,_1]", "html", "<strong>obj_2 _-1</strong>"},
      {"[is_defined,_1,_1]", "plain", "obj_2 _-1"},
      {"[boolean,_1,_1 and _2]", "plain", "obj_2 _-1 and SECRET"},
      {"[_1]/[_2]", "plain", "obj_2 _-1/SECRET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.phrase) + " " + c.context);
    EXPECT_EQ(handle("en", c.context)->maketext(c.phrase, {object, "SECRET"}), c.want);
  }
}

TEST_F(UtilsTest, DatesAndFuture) {
  auto h = handle("en");
  EXPECT_EQ(h->datetime(Value(0), Value("yyyy-MM-dd HH:mm")), "1970-01-01 00:00");
  // The value carries seconds and a time zone: 3600 seconds is 01:00 UTC, which is 02:00 in Paris
  // in January.
  EXPECT_EQ(h->datetime(Value("3600:Europe/Paris"), Value("HH:mm zzzz")),
            "02:00 Central European Standard Time");
  // 1970 has 365 days, so this many seconds lands exactly on the next New Year. Without a format
  // the long date is used.
  EXPECT_EQ(h->datetime(Value(86400 * 365)), "January 1, 1971");
  // A format may also be given by name, which resolves to the pattern of the handle's own locale.
  EXPECT_EQ(handle("fr")->datetime(Value(0), Value("date_format_full")), "jeudi 1 janvier 1970");
  timespec fixed{1700000000, 0};
  // Fixes the realtime clock at 1700000000, a second in November 2023, so current_year() and
  // is_future() have known answers. The values tested below lie 3600 seconds after and before it.
  Tavrin::Local clock(Tavrin::seams.realtime, std::function<timespec()>([fixed] { return fixed; }));
  EXPECT_EQ(h->current_year(), "2023");
  EXPECT_EQ(h->maketext("[is_future,_1,later,earlier]", {1700003600}), "later");
  EXPECT_EQ(h->maketext("[is_future,_1,later,earlier,now,x]", {1700003600}), "later");
  EXPECT_EQ(h->maketext("[is_future,_1,later,earlier]", {1699996400}), "earlier");
}

TEST_F(UtilsTest, MissingPhrasesMakethisAndFacts) {
  auto h = handle("en");
  EXPECT_EQ(h->maketext("Nothing like [_1] here.", {"this"}), "Nothing like this here.");
  EXPECT_EQ(h->maketext("_private"), "_private");
  // A fresh handle: once a missing phrase has been compiled the lexicon is automatic.
  h = handle("en");
  h->use_external_lex_cache = true;
  std::vector<std::string> phantoms;
  // Collects the keys that neither the lexicon nor the lookup function below could answer.
  h->_log_phantom_key = [&](Maketext&, std::string_view key, const List&) { phantoms.emplace_back(key); };
  // An empty optional means "not found" and lets the lookup go on to compile the phrase from
  // itself.
  h->_get_key_from_lookup = [](Maketext&, std::string_view key, const List&) {
    return key == "Known" ? std::optional<std::string>("looked up") : std::nullopt;
  };
  EXPECT_EQ(h->maketext("Known"), "looked up");
  EXPECT_EQ(h->maketext("Another [_1].", {1}), "Another 1.");
  // "Known" is absent because the lookup supplied its text; only the phrase that had to stand for
  // itself is reported.
  EXPECT_EQ(phantoms, std::vector<std::string>{"Another [_1]."});

  // Stored in the base alone, so the "de" handle below can find it only by walking up its class
  // chain.
  auto base = Maketext::language_class("UT");
  base->lexicon->store("Greeting", "Hallo [_1]");
  Maketext::clear_isa_scan();
  auto de = handle("de");
  EXPECT_EQ(de->maketext("Greeting", {"x"}), "Hallo x");
  // makethis() compiles the text it is given and skips the lexicon, so "Greeting" does not turn
  // into "Hallo".
  EXPECT_EQ(de->makethis("Greeting"), "Greeting");
  EXPECT_EQ(de->makethis("[_1]!", {"y"}), "y!");
  EXPECT_EQ(de->get_base_class(), "UT");
  EXPECT_EQ(de->get_language_tag(), "de");
  EXPECT_EQ(*de->get_language_tag_name(std::string("fr")), "Franz\xC3\xB6sisch");
  // With true the name is given in the language itself. The expected literal is split because "a"
  // is a hexadecimal digit and would otherwise be read as part of the escape before it.
  EXPECT_EQ(*de->get_language_tag_name(std::string("fr"), true),
            "fran\xC3\xA7"
            "ais");
  EXPECT_EQ(*handle("ar")->get_html_dir_attr(), "rtl");
  EXPECT_EQ(*de->get_html_dir_attr(), "ltr");
  // An orientation word is accepted in place of a tag; an unknown word gives an empty optional.
  EXPECT_EQ(*de->get_html_dir_attr(std::string("right-to-left")), "rtl");
  EXPECT_FALSE(de->get_html_dir_attr(std::string("sideways")));

  // Cleared first, so that ENOSYS can only come from the call that follows.
  errno = 0;
  EXPECT_FALSE(de->add_lexicon_override_hash(std::nullopt, "x", Map{}));
  EXPECT_EQ(errno, ENOSYS);
  EXPECT_EQ(Tavrin::to_text(*Utils::get_grapheme_helper_hashref().find("ellipsis")), "\xE2\x80\xA6");
  EXPECT_EQ(de->get(""), "");
  std::ostringstream out;
  de->say(out, "Greeting", {"z"});
  EXPECT_EQ(out.str(), "Hallo z\n");
}

TEST_F(UtilsTest, AliasesAndAppendedLexicons) {
  auto en = handle("en");
  // The outer key selects the language and the inner map holds its phrases. A new "en" handle sees
  // the entry, so it is kept with the class and not with the handle that added it.
  en->append_to_lexicons(Map{{"en", Value(Map{{"Hello", Value("Hi!")}})}});
  EXPECT_EQ(handle("en")->maketext("Hello"), "Hi!");
  // No class "UT::en_au" is set up by handle() in this test; the alias alone makes the tag
  // resolvable and gives it the phrases of "UT::en".
  Utils::make_alias("UT::en", {"en_au"}, false);
  auto au = Maketext::get_handle("UT", {"en_au"});
  ASSERT_TRUE(au);
  EXPECT_EQ(au->language_class_name(), "UT::en_au");
  EXPECT_EQ(au->maketext("Hello"), "Hi!");
  // Handles are cached per class and tags.
  auto a = Utils::get_handle("UT", {"en"});
  auto b = Utils::get_handle("UT", {"en"});
  EXPECT_EQ(a, b);
  // The first request creates the handle and the second reuses it, so the count is 1 and not 2.
  EXPECT_EQ(std::dynamic_pointer_cast<Utils>(b)->_singleton_reused, 1);
}

// --- output contexts ---------------------------------------------------------------------------

TEST_F(UtilsTest, Contexts) {
  auto h = handle("en", "plain");
  EXPECT_EQ(h->get_context(), "plain");
  // The setter returns the context that was in force before, which lets a caller restore it.
  EXPECT_EQ(*h->set_context_html(), "plain");
  EXPECT_TRUE(h->context_is_html());
  // The context named by the method holds for this one call; the check after it finds the handle
  // back in html.
  EXPECT_EQ(h->maketext_plain_context("[output,strong,x]"), "x");
  EXPECT_EQ(h->get_context(), "html");
  EXPECT_EQ(h->maketext_ansi_context("[output,strong,x]"), "\x1B[1mx\x1B[0m");
  std::vector<std::string> warnings;
  // Diverts log messages into the vector for the rest of the test. The lambda holds the vector by
  // reference, so the vector has to be declared first and thus outlive the sink.
  Tavrin::Local sink(Tavrin::Locale::Log::settings.sink,
                     std::function<void(std::string_view, std::string_view)>(
                         [&](std::string_view, std::string_view m) { warnings.emplace_back(m); }));
  // An unknown name causes one warning, and the handle ends up in "ansi" instead of keeping
  // "html".
  h->set_context("braille");
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(h->get_context(), "ansi");
}

// Html escapes arguments and wraps them in elements; plain and ansi pass them as they are, with
// ansi adding bold or underline codes and a reset. Where markup would carry information, the text
// contexts keep it: abbr adds its title in parentheses, and img shows its alt text, or the source
// when that is empty. Calls such as chr(60) inside a text are run too, and in sup(2\)) the
// backslash makes the first parenthesis part of the argument, giving "2)".
TEST_F(UtilsTest, MarkupPerContext) {
  struct Case {
    std::string phrase;
    List args;
    std::string plain, ansi, html;
  } cases[] = {
      {"[output,strong,_1]", {"a<b"}, "a<b", "\x1B[1ma<b\x1B[0m", "<strong>a&lt;b</strong>"},
      {"[output,em,x]", {}, "x", "\x1B[1mx\x1B[0m", "<em>x</em>"},
      {"[output,underline,x]",
       {},
       "x",
       "\x1B[4mx\x1B[0m",
       "<span style=\"text-decoration: underline\">x</span>"},
      {"[output,class,x,c1,c2]", {}, "x", "\x1B[1mx\x1B[0m", "<span class=\"c1 c2\">x</span>"},
      {"[output,inline,x,id,i1]", {}, "x", "x", "<span id=\"i1\">x</span>"},
      {"[output,block,x,title,_1]", {"\"q\""}, "x", "x", "<div title=\"&quot;q&quot;\">x</div>"},
      {"[output,sup,2]", {}, "2", "2", "<sup>2</sup>"},
      {"[output,abbr,TLA,three letter]",
       {},
       "TLA (three letter)",
       "TLA (three letter)",
       "<abbr title=\"three letter\">TLA</abbr>"},
      {"[output,acronym,X,Y,class,c]",
       {},
       "X (Y)",
       "X (Y)",
       "<abbr title=\"Y\" class=\"initialism c\">X</abbr>"},
      {"[output,img,a.png,pic]", {}, "pic", "pic", "<img src=\"a.png\" alt=\"pic\"/>"},
      {"[output,img,a.png,]", {}, "a.png", "a.png", "<img src=\"a.png\" alt=\"\"/>"},
      {"[output,chr,38]", {}, "&", "&", "&amp;"},
      {"[output,chr,xy]", {}, "", "", ""},
      {"[output,amp]", {}, "&", "&", "&amp;"},
      {"[output,strong,x chr(60) sup(2\\)) amp()]",
       {},
       "x < 2) &",
       "\x1B[1mx < 2) &\x1B[0m",
       "<strong>x &lt; <sup>2)</sup> &amp;</strong>"},
      {"[output,strong,embedded _2]",
       {"a", "<i>"},
       "embedded <i>",
       "\x1B[1membedded <i>\x1B[0m",
       "<strong>embedded &lt;i&gt;</strong>"},
      {"[asis,A&B]", {}, "A&B", "A&B", "A&B"},
      {"[output,nosuch,text]", {}, "text", "text", "text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phrase);
    EXPECT_EQ(handle("en", "plain")->maketext(c.phrase, c.args), c.plain);
    EXPECT_EQ(handle("en", "ansi")->maketext(c.phrase, c.args), c.ansi);
    EXPECT_EQ(handle("en", "html")->maketext(c.phrase, c.args), c.html);
  }
  // An unknown output kind still returns its text, and errno is the only sign of it.
  errno = 0;
  handle("en")->maketext("[output,nosuch,text]");
  EXPECT_EQ(errno, ENOSYS);
  // Code 173 is the soft hyphen, invisible as a character, so html names it; 233 in plain becomes
  // the two UTF-8 bytes of "é".
  EXPECT_EQ(handle("en", "html")->output_chr(Value(173)), "&shy;");
  EXPECT_EQ(handle("en", "plain")->output_chr(Value(233)), "\xC3\xA9");
}

TEST_F(UtilsTest, UrlsWithHostileArguments) {
  const std::string evil = "http://x/?a=1&b=\"><script>alert(1)</script>";
  // The address as it must appear both in href and as link text: the ampersand, quote and angle
  // brackets become references and the rest is unchanged.
  const std::string escaped = "http://x/?a=1&amp;b=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;";
  const std::string text = "<b>click</b>";
  // Plain output is the text followed by the address in parentheses. A plain text given by key
  // gets the address appended, as in "go <address>", unless it already contains it, as "see _2 at
  // _1" does. In html a missing text is replaced by the address, and _type "offsite" adds a target
  // and a class ahead of further attributes.
  struct Case {
    std::string phrase;
    std::string plain, html;
  } cases[] = {
      {"[output,url,_1,_2]", text + " (" + evil + ")",
       "<a href=\"" + escaped + "\">&lt;b&gt;click&lt;/b&gt;</a>"},
      {"[output,url,_1]", evil, "<a href=\"" + escaped + "\">" + escaped + "</a>"},
      {"[output,url,_1,html,see _2,plain,see _2 at _1]", "see " + text + " at " + evil,
       "<a href=\"" + escaped + "\">see &lt;b&gt;click&lt;/b&gt;</a>"},
      {"[output,url,_1,plain,go]", "go " + evil, "<a href=\"" + escaped + "\">" + escaped + "</a>"},
      {"[output,url,_1,_2,_type,offsite,title,_2]", text + " (" + evil + ")",
       "<a href=\"" + escaped +
           "\" target=\"_blank\" class=\"offsite\" title=\"&lt;b&gt;click&lt;/b&gt;\">"
           "&lt;b&gt;click&lt;/b&gt;</a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phrase);
    EXPECT_EQ(handle("en", "plain")->maketext(c.phrase, {evil, text}), c.plain);
    EXPECT_EQ(handle("en", "ansi")->maketext(c.phrase, {evil, text}), c.plain);
    EXPECT_EQ(handle("en", "html")->maketext(c.phrase, {evil, text}), c.html);
  }
  // Direct calls escape too.
  EXPECT_EQ(handle("en", "html")->output_url(Value("a\"b"), {}), "<a href=\"a&quot;b\">a&quot;b</a>");
  // Only the label with a non-ASCII letter is encoded; "example" stays as it is.
  EXPECT_EQ(handle("en", "plain")
                ->maketext("[output,encode_puny,_1]", {"b\xC3\xBC"
                                                       "cher.example"}),
            "xn--bcher-kva.example");
}

}  // namespace
