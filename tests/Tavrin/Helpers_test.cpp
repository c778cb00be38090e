// The small helpers: rounding, sizes, trimming, de-duplication, context checks, error
// conversion, environment cleaning and the application identity.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Tavrin/App.hpp"
#include "Tavrin/ArrayFunc/Uniq.hpp"
#include "Tavrin/Context.hpp"
#include "Tavrin/Env.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Math.hpp"
#include "Tavrin/Math/Bytes.hpp"
#include "Tavrin/OrDie.hpp"
#include "Tavrin/Parser/Vars.hpp"
#include "Tavrin/StringFunc.hpp"
#include "Tavrin/StringFunc/Case.hpp"
#include "Tavrin/StringFunc/Trim.hpp"
#include "Tavrin/StringFunc/UnquoteMeta.hpp"

using namespace Tavrin;

namespace {

// Runs f and returns the type of the Exception it raised, or an empty string if it raised none.
// Comparing with "" thus tests only whether something was raised. Other kinds of exception pass
// through and fail the test.
std::string raised_type(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.type();
  }
  return "";
}

}  // namespace

TEST(Math, CeilFloorAndRoundtoFollowTheirOwnRules) {
  struct Case {
    double x, ceil, floor;
  };
  // Math::floor cuts negative numbers towards zero, unlike std::floor: -2.1 gives -2 and -1.5
  // gives -1, the same as ceil.
  for (auto c : {Case{2.0, 2, 2}, Case{2.1, 3, 2}, Case{-2.1, -2, -2}, Case{-1.5, -1, -1}, Case{0, 0, 0}}) {
    EXPECT_EQ(Math::ceil(c.x), c.ceil) << c.x;
    EXPECT_EQ(Math::floor(c.x), c.floor) << c.x;
  }
  // Rounds to the nearest multiple of the second argument and caps the result at the third. 7 / 5
  // is 1.4, which rounds to 1 step, or 5; 150 is held at 100.
  EXPECT_EQ(Math::roundto(7, 5, 100), 5);
  EXPECT_EQ(Math::roundto(7.5, 5, 100), 10);  // a half step rounds up
  EXPECT_EQ(Math::roundto(150, 5, 100), 100);
  EXPECT_EQ(Math::roundto(100, 5, 100), 100);
  EXPECT_EQ(Math::floatto(2.345, 1), "2.3");
  // The second argument is the number of decimals, padded with zeros where needed.
  EXPECT_EQ(Math::_floatNum(1, 2), "1.00");
}

TEST(Math, DivideWithRandomTranslation) {
  // The offset is random, so the properties are checked over several rounds rather than against
  // fixed numbers.
  for (int round = 0; round < 20; ++round) {
    // 60 / 15 gives four values 15 apart, starting at a random offset from 0 to 14, for example 3,
    // 18, 33, 48.
    auto parts = Math::divide_with_random_translation(Value(60), Value(15));
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_GE(parts[0], 0);
    EXPECT_LT(parts[0], 15);
    for (size_t i = 1; i < parts.size(); ++i) EXPECT_EQ(parts[i] - parts[i - 1], 15);
  }
  // These calls must raise: 7 does not divide 60, 60.5 is not whole, "x" is not a number, and the
  // last one asks for a scalar.
  EXPECT_NE(raised_type([] { Math::divide_with_random_translation(Value(60), Value(7)); }), "");
  EXPECT_NE(raised_type([] { Math::divide_with_random_translation(Value(60.5), Value(5)); }), "");
  EXPECT_NE(raised_type([] { Math::divide_with_random_translation(Value("x"), Value(5)); }), "");
  EXPECT_NE(raised_type([] { Math::divide_with_random_translation(Value(60), Value(15), Want::Scalar); }),
            "");
}

TEST(MathBytes, MebibytesAndHumanSizes) {
  EXPECT_EQ(Math::Bytes::to_mib(1.5 * 1024 * 1024), "1.50");
  EXPECT_EQ(Math::Bytes::to_mib(0), "0.00");

  // The replacement formatter marks its output, which shows whether a text came through it or is
  // the fixed text for no size.
  Local<std::function<std::string(double)>> fmt(Math::Bytes::settings.format_bytes,
                                                [](double b) { return "fmt:" + to_text(Value(b)); });
  std::string none = Math::Bytes::get_none_text();
  EXPECT_FALSE(none.empty());
  // With the flag set, zero and the empty string both become the none text; without it zero is
  // formatted like any other size.
  EXPECT_EQ(Math::Bytes::_toHumanSize(Value(0), true), none);
  EXPECT_EQ(Math::Bytes::_toHumanSize(Value(""), true), none);
  EXPECT_EQ(Math::Bytes::_toHumanSize(Value(0), false), "fmt:0");
  EXPECT_EQ(Math::Bytes::human_format_bytes(Value(2048)), "fmt:2048");
}

TEST(MathBytes, DefaultFormatIsReadable) {
  // The checks are loose on purpose of wording: only the digits are fixed, 1536 * 1024 bytes being
  // 1.5 MiB, and not the unit's spelling.
  EXPECT_NE(Math::Bytes::default_format_bytes(0).find('0'), std::string::npos);
  EXPECT_NE(Math::Bytes::default_format_bytes(1536 * 1024).find("1.5"), std::string::npos);
}

TEST(StringFunc, TrimPiecesAreLiteral) {
  using namespace StringFunc::Trim;
  struct Case {
    const char *text, *piece, *l, *r, *both;
  };
  // The piece is removed as a whole and as often as it repeats: the left side of abab-x-ab loses
  // ab twice, and xxx disappears entirely.
  for (auto c : {Case{"--a--", "-", "a--", "--a", "a"}, Case{"abab-x-ab", "ab", "-x-ab", "abab-x-", "-x-"},
                 Case{"a.b", ".", "a.b", "a.b", "a.b"},  // a dot is a dot, not any character
                 Case{"xxx", "x", "", "", ""}, Case{"", "x", "", "", ""}}) {
    EXPECT_EQ(ltrim(c.text, c.piece), c.l) << c.text;
    EXPECT_EQ(rtrim(c.text, c.piece), c.r) << c.text;
    EXPECT_EQ(trim(c.text, c.piece), c.both) << c.text;
  }
  EXPECT_EQ(begintrim("prefix.rest", "prefix."), "rest");
  // Text without the prefix comes back unchanged, and endtrim treats a missing suffix the same
  // way.
  EXPECT_EQ(begintrim("rest", "prefix."), "rest");
  EXPECT_EQ(endtrim("name.tar.gz", ".gz"), "name.tar");
  EXPECT_EQ(endtrim("name", ".gz"), "name");
}

TEST(StringFunc, WhiteSpaceTrim) {
  using StringFunc::Trim::ws_trim;
  struct Case {
    std::string in, out;
  };
  // Space, tab, form feed and newline are trimmed, but a vertical tab is not, so "\va \t" keeps
  // its first byte.
  for (const auto& c :
       {Case{" a b\n", "a b"}, Case{"\va \t", "\va"}, Case{"\t\f x", "x"}, Case{"x", "x"}, Case{"   ", ""}}) {
    // ws_trim edits its argument as well as returning the result, so it gets a copy of the table's
    // text.
    std::string s = c.in;
    EXPECT_EQ(ws_trim(s), c.out) << c.in;
    EXPECT_EQ(s, c.out) << "changed in place";
  }
  EXPECT_TRUE(ws_trim(Value()).is_undef());
  List list{Value(" a "), Value(3), Value("b\n")};
  StringFunc::Trim::ws_trim_array(list);
  EXPECT_EQ(list[0].as_bytes(), "a");
  // A number in the list passes through with its value intact.
  EXPECT_EQ(list[1].as_int(), 3);
  EXPECT_EQ(list[2].as_bytes(), "b");
  Map map;
  map.set("k", Value("\tv "));
  StringFunc::Trim::ws_trim_hash_values(map);
  EXPECT_EQ((*map.find("k")).as_bytes(), "v");
}

TEST(StringFunc, CaseAndUnquote) {
  // Only ASCII letters change case. The two bytes of the UTF-8 letter stay as they are in both
  // directions.
  EXPECT_EQ(StringFunc::Case::ToUpper("abc-\xc3\xa9z"), "ABC-\xc3\xa9Z");
  EXPECT_EQ(StringFunc::Case::ToLower("ABC\xc3\x89"), "abc\xc3\x89");
  // The input is two backslashes and an n. The first backslash escapes the second, which is kept
  // and does not go on to escape the n.
  EXPECT_EQ(StringFunc::UnquoteMeta::unquotemeta("\\\\n"), "\\n");
  // A backslash at the very end has nothing to escape and is dropped.
  EXPECT_EQ(StringFunc::UnquoteMeta::unquotemeta("a\\.b\\"), "a.b");
  EXPECT_EQ(StringFunc::UnquoteMeta::unquotemeta(""), "");
}

TEST(StringFunc, SplitFieldsByCharacterAndString) {
  using Fields = std::vector<std::string_view>;
  using StringFunc::SplitOptions;
  struct Case {
    std::string_view text;
    SplitOptions options;
    Fields fields;
  };
  const SplitOptions keep, drop{.drop_empty = true};
  // A limit counts fields, and the last one takes the rest unsplit: a,b,c,d with limit 2 gives a
  // and b,c,d. With drop_empty only fields that are kept count, so ,,a,,b,,c, gives a and b,,c,
  // with its later empty parts intact. An empty text is one empty field unless empties are
  // dropped.
  for (const auto& c : {
           Case{"a,b,c", keep, {"a", "b", "c"}},
           Case{"", keep, {""}},
           Case{",", keep, {"", ""}},
           Case{",a,,b,", keep, {"", "a", "", "b", ""}},
           Case{",a,,b,", drop, {"a", "b"}},
           Case{",,,", drop, {}},
           Case{"", drop, {}},
           Case{"a,b,c,d", {.limit = 2}, {"a", "b,c,d"}},
           Case{"a,b", {.limit = 5}, {"a", "b"}},
           Case{"a,,b", {.limit = 2}, {"a", ",b"}},
           Case{",,a,,b,,c,", {.drop_empty = true, .limit = 2}, {"a", "b,,c,"}},
           Case{"a,b", {.limit = 1}, {"a,b"}},
           Case{"a,,b,,", {.drop_trailing_empty = true}, {"a", "", "b"}},
           Case{",,", {.drop_trailing_empty = true}, {}},
           Case{"a,b,", {.limit = 2, .drop_trailing_empty = true}, {"a", "b,"}},
       }) {
    EXPECT_EQ(StringFunc::split(c.text, ',', c.options), c.fields) << c.text;
    // The same cases with a two-byte separator.
    auto widen = [](std::string_view t) {
      std::string out;
      for (char ch : t) out += ch == ',' ? std::string("==") : std::string(1, ch);
      return out;
    };
    const std::string wide = widen(c.text);
    std::vector<std::string> got, want;
    for (std::string_view f : StringFunc::split(wide, "==", c.options)) got.emplace_back(f);
    // The expected fields are widened too, because a limited last field still contains separators:
    // b,c,d becomes b==c==d.
    for (std::string_view f : c.fields) want.push_back(widen(f));
    EXPECT_EQ(got, want) << wide;
  }
  EXPECT_EQ(StringFunc::split("a===b", "=="), (Fields{"a", "=b"})) << "matches do not overlap";
  // An empty separator splits nothing, so the whole text is the only field.
  EXPECT_EQ(StringFunc::split("a,b", ""), (Fields{"a,b"}));
  std::string text = "x:y";
  // The y starts two bytes into the text, so a view of it must point there. Such fields are valid
  // only as long as the text is.
  EXPECT_EQ(StringFunc::split(text, ':')[1].data(), text.data() + 2) << "fields are views, not copies";
  // copies() gives owned strings that outlive the text.
  std::vector<std::string> owned;
  {
    // This string is destroyed at the end of the block, before owned is compared.
    std::string gone = "x::y\nz";
    owned = StringFunc::copies(StringFunc::split(gone, ':'));
    EXPECT_EQ(StringFunc::copies(StringFunc::lines(gone)), (std::vector<std::string>{"x::y", "z"}));
  }
  EXPECT_EQ(owned, (std::vector<std::string>{"x", "", "y\nz"}));
}

TEST(StringFunc, LinesWithAndWithoutTheirEnds) {
  using Lines = std::vector<std::string_view>;
  using StringFunc::LinesOptions;
  struct Case {
    std::string_view text;
    Lines bare, with_end, crlf;
  };
  // Unlike split, a final newline starts no extra empty line, and an empty text has no lines. The
  // crlf option strips a carriage return only directly before a newline, so the final b\r keeps
  // its own.
  for (const auto& c : {
           Case{"", {}, {}, {}},
           Case{"\n", {""}, {"\n"}, {""}},
           Case{"a", {"a"}, {"a"}, {"a"}},
           Case{"a\nb\n", {"a", "b"}, {"a\n", "b\n"}, {"a", "b"}},
           Case{"a\n\nb", {"a", "", "b"}, {"a\n", "\n", "b"}, {"a", "", "b"}},
           Case{"a\r\nb\r", {"a\r", "b\r"}, {"a\r\n", "b\r"}, {"a", "b\r"}},
           Case{"\r\n\r\n", {"\r", "\r"}, {"\r\n", "\r\n"}, {"", ""}},
       }) {
    EXPECT_EQ(StringFunc::lines(c.text).to_vector(), c.bare) << c.text;
    EXPECT_EQ(StringFunc::lines(c.text, {.keep_end = true}).to_vector(), c.with_end) << c.text;
    EXPECT_EQ(StringFunc::lines(c.text, {.crlf = true}).to_vector(), c.crlf) << c.text;
    // keep_end wins over crlf: the bytes are all there.
    EXPECT_EQ(StringFunc::lines(c.text, {.keep_end = true, .crlf = true}).to_vector(), c.with_end) << c.text;
  }
  // A loop may stop early; the rest of the text is not scanned.
  std::size_t seen = 0;
  for (std::string_view line : StringFunc::lines("one\ntwo\nthree")) {
    ++seen;
    if (line == "two") break;
  }
  EXPECT_EQ(seen, 2u);
}

TEST(ArrayFunc, UniqKeepsFirstAppearance) {
  EXPECT_EQ(ArrayFunc::Uniq::uniq(std::vector<std::string>{"b", "a", "b", "c"}),
            (std::vector<std::string>{"b", "a", "c"}));
  // An undefined value and an empty string are different entries, so five items shrink to three.
  List out = ArrayFunc::Uniq::uniq(List{Value("b"), Value(), Value(""), Value("b"), Value()});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[1].is_undef());
  EXPECT_EQ(out[2].as_bytes(), "");
}

TEST(Context, ChecksRaiseContextErrors) {
  // Each check is first given a context it accepts; a void call passes must_not_be_scalar.
  EXPECT_TRUE(Context::must_be_list(Want::List, "f"));
  EXPECT_TRUE(Context::must_not_be_scalar(Want::Void, "f"));
  EXPECT_NO_THROW(Context::must_not_be_void(Want::Scalar, "f"));
  try {
    Context::must_be_list(Want::Scalar, "list_fn", "extra words");
    // Reached only if nothing was raised, which would otherwise let the test pass without checking
    // the text.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.type(), "ContextError");
    std::string text = e.to_string_no_id();
    EXPECT_NE(text.find("list_fn"), std::string::npos) << text;
    EXPECT_NE(text.find("extra words"), std::string::npos) << text;
  }
  EXPECT_EQ(raised_type([] { Context::must_not_be_scalar(Want::Scalar, "f", "why"); }), "ContextError");
  EXPECT_EQ(raised_type([] { Context::must_not_be_void(Want::Void, "f"); }), "ContextError");
}

TEST(OrDie, ConvertsBetweenRaisingAndStatusReturns) {
  auto good = OrDie::convert_die_to_multi_return([] { return List{Value(1), Value("x")}; });
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value().size(), 2u);
  // The return type is spelled out because it cannot be deduced from return {}.
  auto bad = OrDie::convert_die_to_multi_return([]() -> List {
    Exception::create_raw("Generic", "it broke")->raise();
    return {};
  });
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("it broke"), std::string::npos);
  // or_die turns the error back into a raised base exception with the same text.
  try {
    OrDie::or_die(bad);
    FAIL();
  } catch (const Exception& e) {
    // The raised exception carries an extra_returns list even though this error came from a plain
    // message.
    EXPECT_TRUE(e.get("extra_returns").is_list());
    EXPECT_NE(e.to_string_no_id().find("it broke"), std::string::npos);
  }
  EXPECT_EQ(OrDie::or_die(good).size(), 2u);
  EXPECT_EQ(raised_type([] { OrDie::convert_die_to_multi_return([] { return List{}; }, Want::Scalar); }),
            "ContextError");

  // The first item is a status: when it is true it is removed and the remaining two are returned.
  EXPECT_EQ(OrDie::multi_return([] { return List{Value(1), Value("a"), Value("b")}; }).size(), 2u);
  // A scalar call works while exactly one value follows the status; with two, the next check
  // expects ContextError.
  EXPECT_EQ(OrDie::multi_return([] { return List{Value(1), Value("a")}; }, Want::Scalar)[0].as_bytes(), "a");
  EXPECT_EQ(raised_type([] {
              OrDie::multi_return([] { return List{Value(1), Value("a"), Value("b")}; }, Want::Scalar);
            }),
            "ContextError");
  try {
    // A false status turns the second item into the error text and puts the items after it in
    // extra_returns.
    OrDie::multi_return([] { return List{Value(0), Value("failed here"), Value("more")}; });
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(e.to_string_no_id().find("failed here"), std::string::npos);
    Value extra = e.get("extra_returns");
    ASSERT_TRUE(extra.is_list());
    EXPECT_EQ(extra.as_list().at(0).as_bytes(), "more");
  }
}

TEST(Env, CleanEnvKeepsOnlyTheSafeList) {
  // These calls change the real environment of the test process, overwriting values already there.
  setenv("PATH", "/usr/bin", 1);
  setenv("TAVRIN_TEST_SECRET_PASS", "hunter2", 1);
  setenv("TAVRIN_TEST_KEEP", "1", 1);
  setenv("HTTP_USER_AGENT", "agent", 1);
  setenv("HTTP_REFERER", "ref", 1);
  setenv("REMOTE_PASSWORD", "secret", 1);

  // The result is a list of NAME=value texts, built without touching the process, whose variables
  // are still needed for clean_env below.
  auto safe = Env::safe_environment({.keep = {"TAVRIN_TEST_KEEP"}});
  auto has = [&](const std::string& entry) {
    // Matching the start of an entry lets a caller give just NAME= to look for a variable with any
    // value.
    for (const auto& e : safe)
      if (e.rfind(entry, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("TAVRIN_TEST_KEEP=1"));
  EXPECT_FALSE(has("TAVRIN_TEST_SECRET_PASS="));
  EXPECT_FALSE(has("REMOTE_PASSWORD="));
  EXPECT_NE(getenv("TAVRIN_TEST_SECRET_PASS"), nullptr) << "safe_environment must not change the process";

  EXPECT_TRUE(Env::is_safe_env_var("PATH"));
  EXPECT_FALSE(Env::is_safe_env_var("REMOTE_PASSWORD"));
  EXPECT_FALSE(Env::is_safe_env_var("BASH_ENV")) << "a shell in a child would source the file it names";
  EXPECT_NE(Env::get_safe_env_vars().find("PATH"), std::string::npos);

  // This call does change the process. An entry in del wins over the safe list, so PATH goes
  // although is_safe_env_var accepts it.
  Env::clean_env({.keep = {"TAVRIN_TEST_KEEP"}, .del = {"PATH"}, .http_purge = true});
  EXPECT_EQ(getenv("TAVRIN_TEST_SECRET_PASS"), nullptr);
  EXPECT_EQ(getenv("REMOTE_PASSWORD"), nullptr);
  EXPECT_EQ(getenv("PATH"), nullptr);
  EXPECT_EQ(getenv("HTTP_USER_AGENT"), nullptr);
  EXPECT_EQ(getenv("HTTP_REFERER"), nullptr);
  EXPECT_STREQ(getenv("TAVRIN_TEST_KEEP"), "1");

  // PATH was removed above, so the value read back on the next line can only come from
  // set_safe_path.
  EXPECT_EQ(Env::set_safe_path(), Env::get_safe_path());
  EXPECT_EQ(std::string(getenv("PATH")), Env::get_safe_path());
}

TEST(App, IdentityFollowsTheApplicationName) {
  struct Case {
    const char* name;
    int tavrin, webmail, vok;
    const char* normalized;
  };
  // A trailing d does not alter the identity, and the short name vok normalizes to vokpanel.
  // Exactly one of the three flags is 1 for each name.
  for (auto c : {Case{"tavrin", 1, 0, 0, "tavrin"}, Case{"tavrind", 1, 0, 0, "tavrin"},
                 Case{"webmail", 0, 1, 0, "webmail"}, Case{"webmaild", 0, 1, 0, "webmail"},
                 Case{"vokpanel", 0, 0, 1, "vokpanel"}, Case{"vok", 0, 0, 1, "vokpanel"},
                 Case{"vokpaneld", 0, 0, 1, "vokpanel"}}) {
    Local<std::string> name(App::settings.appname, c.name);
    EXPECT_EQ(App::is_tavrin(), c.tavrin) << c.name;
    EXPECT_EQ(App::is_webmail(), c.webmail) << c.name;
    EXPECT_EQ(App::is_vok(), c.vok) << c.name;
    EXPECT_EQ(App::get_normalized_name(), c.normalized) << c.name;
  }
  Local<std::string> name(App::settings.appname, "other");
  // A name outside the known families has no normalized form and raises, while the display name
  // must still be non-empty.
  EXPECT_EQ(raised_type([] { App::get_normalized_name(); }), "InvalidParameter");
  EXPECT_FALSE(App::get_context_display_name().empty());
  // Neither of the calls above may alter the configured name.
  EXPECT_EQ(App::settings.appname, "other");
  EXPECT_EQ(Parser::Vars::settings.altmode, 0);
}
