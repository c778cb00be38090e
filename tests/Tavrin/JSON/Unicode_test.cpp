#include "Tavrin/JSON/Unicode.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Exception.hpp"

namespace Tavrin {
namespace {

TEST(JSONUnicode, RewriteTable) {
  struct Case {
    std::string in, out;
    std::size_t found;
  } cases[] = {
      {"plain", "plain", 0},
      {R"("\u00e9")", "\"\xC3\xA9\"", 1},
      {R"("\u00E9\u20AC")", "\"\xC3\xA9\xE2\x82\xAC\"", 2},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\"", 2},
      {R"("\uDBFF\uDFFF")", "\"\xF4\x8F\xBF\xBF\"", 2},
      {R"("\u0041")", "\"A\"", 1},
      {R"("\u0022\u005c\u001F\u0000")", R"("\u0022\u005c\u001F\u0000")", 4},  // left for the decoder
      {R"("\u007f")", "\"\x7F\"", 1},
      {R"("\\u0041")", R"("\\u0041")", 0},  // an escaped backslash, then text
      {R"("\\\u0041")", R"("\\A")", 1},     // pair, then a real escape
      {R"("\u12")", R"("\u12")", 0},        // too short
      {R"("\u12G4")", R"("\u12G4")", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string t = c.in;
    EXPECT_EQ(JSON::Unicode::replace_unicode_escapes_with_utf8(t), c.found);
    EXPECT_EQ(t, c.out);
  }
}

TEST(JSONUnicode, BrokenSurrogatesRaise) {
  for (std::string bad : {R"("\ude00")", R"("\ud83d")", R"("\ud83dx")", R"("\ud83d\u0041")", R"(\ud83d)"}) {
    SCOPED_TRACE(bad);
    std::string before = bad;
    EXPECT_THROW(JSON::Unicode::replace_unicode_escapes_with_utf8(bad), Exceptions::Generic);
    EXPECT_EQ(bad, before);  // a failed rewrite leaves the text as it was
  }
  std::string t = R"("\ude00")";
  try {
    JSON::Unicode::replace_unicode_escapes_with_utf8(t);
  } catch (const Exception& e) {
    // The message names the surrogate in upper-case hex, although the text had it in lower case.
    EXPECT_NE(e.to_string().find("DE00"), std::string::npos) << e.to_string();
  }
}

}  // namespace
}  // namespace Tavrin
