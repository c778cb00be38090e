/*
 * Checks the encoding of single code points on both sides of each change in UTF-8 length, and
 * passes every result to the strict validator so that encoder and validator must agree. Values
 * above U+10FFFF come out as U+FFFD.
 */
#include "Tavrin/UTF8/Encode.hpp"

#include <gtest/gtest.h>

#include "Tavrin/UTF8/Strict.hpp"

namespace Tavrin {
namespace {

TEST(UTF8Encode, CodePointsAtEveryLengthBoundary) {
  struct Case {
    char32_t cp;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD"},  // beyond Unicode: the replacement character
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // The cast makes the trace show the code point as a plain number.
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    EXPECT_EQ(UTF8::Encode::code_point(c.cp), c.bytes);
    EXPECT_TRUE(UTF8::Strict::is_valid(UTF8::Encode::code_point(c.cp)));
  }
}

TEST(UTF8Encode, AppendKeepsWhatIsThere) {
  std::string out = "x";
  UTF8::Encode::append_code_point(out, 0xE9);
  UTF8::Encode::append_code_point(out, 0x1F600);
  // The x stays in front, followed by two bytes for U+00E9 and four for U+1F600.
  EXPECT_EQ(out, "x\xC3\xA9\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace Tavrin
