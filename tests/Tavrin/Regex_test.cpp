/*
 * Runs Regex on small strings: searching with groups and offsets, flags, replace and split after
 * Perl's rules, stepping by character in UTF mode, and the exceptions for bad patterns and runaway
 * matching. Each test builds its own patterns. The shared state touched is
 * Regex::settings.MATCH_LIMIT, which a Local changes for the rest of one test.
 */
#include "Tavrin/Regex.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Local.hpp"

using Tavrin::Regex;
namespace X = Tavrin::Exceptions::Regex;

TEST(Regex, SearchGroupsAndNamedGroups) {
  Regex re("(?<key>\\w+)=(\\d+)?");
  std::string subject = "  alpha=12 beta=";
  auto m = re.search(subject);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "alpha=12");
  EXPECT_EQ(m->named("key"), "alpha");
  EXPECT_EQ(m->group(2), "12");
  EXPECT_EQ(m->start(), 2u);
  // The first match ends at offset 10, so this search goes on from there and finds "beta=". The
  // optional digits take no part: group 2 is unmatched, yet reads as an empty string.
  auto m2 = re.search(subject, m->end());
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->group(1), "beta");
  EXPECT_FALSE(m2->matched(2));
  EXPECT_EQ(m2->group(2), "");
  EXPECT_EQ(re.group_count(), 2u);
  // A start offset beyond the end of the subject gives no match instead of an exception.
  EXPECT_FALSE(re.search("", 5));
}

TEST(Regex, FlagsAndFullMatch) {
  EXPECT_TRUE(Regex("^abc$", Regex::Caseless).test("ABC"));
  EXPECT_FALSE(Regex("^b$").test("a\nb"));
  EXPECT_TRUE(Regex("^b$", Regex::Multiline).test("a\nb"));
  EXPECT_TRUE(Regex("a.b", Regex::DotAll).test("a\nb"));
  EXPECT_TRUE(Regex("a b # comment", Regex::Extended).test("ab"));
  // $ matches before a final line end unless DollarEndOnly.
  EXPECT_TRUE(Regex("^x$").test("x\n"));
  EXPECT_FALSE(Regex("^x$", Regex::DollarEndOnly).test("x\n"));
  EXPECT_TRUE(Regex("\\d+").full_match("123"));
  EXPECT_FALSE(Regex("\\d+").full_match("123a"));
  EXPECT_FALSE(Regex("b", Regex::Anchored).test("ab"));
  // Bytes that are not UTF-8 pass through in byte mode.
  EXPECT_TRUE(Regex("\\xff").test(std::string("a\xff", 2)));
  // NUL bytes in patterns and subjects are ordinary characters.
  EXPECT_TRUE(Regex(std::string("a\0b", 3)).test(std::string("xa\0b", 4)));
}

TEST(Regex, ReplaceAndSplitFollowPerl) {
  Regex digits("\\d+");
  EXPECT_EQ(digits.replace("a1b22c333", "<$0>"), "a<1>b<22>c<333>");
  EXPECT_EQ(digits.replace("a1b22", "#", false), "a#b22");
  EXPECT_EQ(Regex("(\\w)(\\w)").replace("abcd", "$2$1$$"), "ba$dc$");
  // A named group is also numbered, so ${w} and ${1} both give "x".
  EXPECT_EQ(Regex("(?<w>x)").replace("axb", "[${w}${1}]"), "a[xx]b");
  // A callback sees each match; an empty pattern matches between characters as in Perl.
  EXPECT_EQ(Regex("").replace("abc", "-"), "-a-b-c-");
  EXPECT_EQ(Regex("x*").replace("abc", "-"), "-a-b-c-");
  EXPECT_EQ(digits.replace("a1b2", [](const Regex::Match& m) { return std::string(m.group()) + "!"; }),
            "a1!b2!");

  using V = std::vector<std::string>;
  // With no limit, trailing empty fields are dropped while the inner one stays. A limit higher
  // than the number of fields, as with 10 below, keeps the trailing ones.
  EXPECT_EQ(Regex(",").split("a,b,,c,,"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(Regex(",").split("a,b,c", 2), (V{"a", "b,c"}));
  EXPECT_EQ(Regex(",").split("a,b,,", 10), (V{"a", "b", "", ""}));
  EXPECT_EQ(Regex("").split("abc"), (V{"a", "b", "c"}));
  // The leading space is a match with width, so an empty field comes before it. An empty match at
  // the start, as in the case above, adds none.
  EXPECT_EQ(Regex("\\s*").split(" a b"), (V{"", "a", "b"}));
  EXPECT_EQ(Regex("").split("abc", 10), (V{"a", "b", "c", ""}));
  EXPECT_EQ(Regex("a*").split("baac"), (V{"b", "c"}));
  EXPECT_EQ(Regex(",").split(""), V{});
}

TEST(Regex, UtfModeStepsByCharacterAndRefusesBadSubjects) {
  Regex any("", Regex::Utf);
  // The two bytes of the first character stay together; stepping by bytes would put a bar between
  // them.
  EXPECT_EQ(any.replace("\xc3\xa9x", "|"), "|\xc3\xa9|x|");
  EXPECT_TRUE(Regex("^.$", Regex::Utf).test("\xc3\xa9"));
  EXPECT_THROW(Regex("a", Regex::Utf).test("\xff"), X::MatchError);
}

TEST(Regex, BadPatternsRaiseWithTheOffset) {
  try {
    Regex bad("ab(c");
    FAIL() << "no exception";
  } catch (const X::InvalidPattern& e) {
    EXPECT_EQ(e.get("pattern"), Tavrin::Value("ab(c"));
    // The missing parenthesis shows only at the end of the four-character pattern, hence offset 4.
    EXPECT_EQ(e.get("offset"), Tavrin::Value(4));
    EXPECT_NE(e.to_string().find("ab(c"), std::string::npos);
  }
}

TEST(Regex, CatastrophicBacktrackingStopsAtTheLimit) {
  // The nested repeats can divide 40 letters in exponentially many ways, and the final "b" makes
  // each of them fail.
  Regex evil("^(a+)+$");
  std::string subject(40, 'a');
  subject += 'b';
  EXPECT_THROW(evil.test(subject), X::MatchLimit);
  // A lower limit applies to the next match, and MatchLimit is caught as MatchError.
  Tavrin::Local guard(Regex::settings.MATCH_LIMIT, 10u);
  EXPECT_THROW(Regex("^(?:a|a)*$").test(std::string(30, 'a') + "!"), X::MatchError);
}

TEST(Regex, QuoteMakesTextLiteral) {
  std::string text = "a.b*c(d)[e]$^\\|?+{}/-";
  EXPECT_EQ(Regex::quote("a_b9"), "a_b9");
  EXPECT_TRUE(Regex("^" + Regex::quote(text) + "$").test(text));
  EXPECT_FALSE(Regex("^" + Regex::quote("a.b") + "$").test("axb"));
}
