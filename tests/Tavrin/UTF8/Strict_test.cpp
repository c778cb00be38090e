/*
 * Checks strict UTF-8 validation through a yes-or-no test, a decode that throws on bad input, and
 * a search for the first bad byte. One table drives the first two, so they must agree on every
 * row.
 */
#include "Tavrin/UTF8/Strict.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "Tavrin/Exception.hpp"

namespace Tavrin {
namespace {

TEST(UTF8Strict, ValidAndInvalidTable) {
  struct Case {
    // A std::string with an explicit length can hold the row with an embedded NUL, which a C
    // string would cut short.
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xEF\xBF\xBF", true},  // a noncharacter is still UTF-8
      {std::string("a\0b", 3), true},
      {"\xE9", false},              // Latin-1
      {"\xC3", false},              // cut off
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},
      {"\x80", false},
      {"\xE2\x82", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(UTF8::Strict::is_valid(c.bytes), c.valid);
    std::string t = c.bytes;
    if (c.valid) {
      // Equal addresses show that decode returns its own argument, not a copy.
      EXPECT_EQ(&UTF8::Strict::decode(t), &t);
      EXPECT_EQ(t, c.bytes);
    } else {
      EXPECT_THROW(UTF8::Strict::decode(t), Exception);
    }
  }
}

TEST(UTF8Strict, ErrorShowsHexAndKeepsErrno) {
  std::string t = "a\xE9";
  // A known value set beforehand, so that a change made while the exception is raised would show.
  errno = ENOENT;
  try {
    UTF8::Strict::decode(t);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(e.to_string().find("61e9"), std::string::npos) << e.to_string();
  }
  // Bytes 0 and 1 are ASCII and 2 and 3 form one character, so 0xFF at index 4 is the first bad
  // byte.
  EXPECT_EQ(UTF8::Strict::first_invalid("ab\xC3\xA9\xFFz"), 4u);
}

}  // namespace
}  // namespace Tavrin
