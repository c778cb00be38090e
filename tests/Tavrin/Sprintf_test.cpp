#include "Tavrin/Sprintf.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using Tavrin::List;
using Tavrin::Value;
using Tavrin::Sprintf::format;

TEST(Sprintf, DirectivesAsPerl) {
  struct Case {
    const char* fmt;
    List args;
    const char* want;
  } cases[] = {
      {"%s|%5s|%-5s|%.2s", {"a", "b", "c", "xyz"}, "a|    b|c    |xy"},
      {"%d %i %+d % d %05d %-4d|", {42, "7x", 3, 3, -42, 1}, "42 7 +3  3 -0042 1   |"},
      {"%u %x %X %#x %o %#o %b %#b %08b",
       {-1, 255, 255, 255, 8, 8, 5, 5, 5},
       "18446744073709551615 ff FF 0xff 10 010 101 0b101 00000101"},
      {"%.2f %e %G %g %5.1f",
       {3.14159, 1234.5, 0.0001, 100000000.0, 2.25},
       "3.14 1.234500e+03 0.0001 1e+08   2.2"},
      {"%c%c", {65, 233}, "A\xc3\xa9"},
      {"%2$s %1$s", {"a", "b"}, "b a"},
      {"%*d|%-*d|%.*f", {4, 1, 3, 2, 1, 2.5}, "   1|2  |2.5"},
      {"100%% %s", {"sure"}, "100% sure"},
      {"%s and %s", {"one"}, "one and "},  // a missing value counts as undefined
      {"%n %y %", {1}, "%n %y %"},         // not directives: copied as written
      {"%lld %hs", {5, "x"}, "5 x"},       // length modifiers are skipped
      {"%f %d", {"inf", "nan"}, "Inf 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(c.fmt, c.args), c.want) << c.fmt;
}

TEST(Sprintf, HostileWidthsAreCapped) {
  EXPECT_EQ(format("%999999999999s", {"x"}).size(), Tavrin::Sprintf::MAX_WIDTH);
  EXPECT_EQ(format("%.999999999f", {1}).size(), Tavrin::Sprintf::MAX_WIDTH + 2);
  EXPECT_EQ(format("%*s", {-3, "x"}), "x  ");
  // Widths at or beyond the 64-bit range: the most negative one has no positive counterpart.
  const std::string left = "5" + std::string(Tavrin::Sprintf::MAX_WIDTH - 1, ' ');
  const std::string right = std::string(Tavrin::Sprintf::MAX_WIDTH - 1, ' ') + "5";
  EXPECT_EQ(format("%*d", {"-1E81", 5}), left);
  EXPECT_EQ(format("%*d", {Value(std::numeric_limits<std::int64_t>::min()), 5}), left);
  EXPECT_EQ(format("%*d", {Value(std::numeric_limits<std::int64_t>::max()), 5}), right);
  EXPECT_EQ(format("%*d", {"1E81", 5}), right);
}
