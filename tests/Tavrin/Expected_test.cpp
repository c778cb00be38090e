#include "Tavrin/Expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

using Tavrin::Expected;
using Tavrin::Unexpected;

namespace {

// A text becomes an error only when spelled out; for a text result it stays the result.
static_assert(!std::is_convertible_v<std::string, Unexpected>);
static_assert(!std::is_constructible_v<Expected<int>, std::string>);
static_assert(!std::is_constructible_v<Expected<void>, std::string>);

Expected<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Unexpected(std::string("not a digit: ") + c);
  return c - '0';
}

TEST(Expected, HoldsEitherTheResultOrTheErrorText) {
  auto good = parse_digit('7');
  ASSERT_TRUE(good.ok());
  EXPECT_TRUE(static_cast<bool>(good));
  EXPECT_EQ(good.value(), 7);
  EXPECT_EQ(good.value_or(-1), 7);

  auto bad = parse_digit('x');
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(static_cast<bool>(bad));
  EXPECT_EQ(bad.error(), "not a digit: x");
  EXPECT_EQ(bad.value_or(-1), -1);

  // A text result and an empty error text are both kept apart from each other.
  Expected<std::string> text = std::string();
  EXPECT_TRUE(text.ok());
  EXPECT_EQ(text.value(), "");
  Expected<std::string> empty_error = Unexpected("");
  EXPECT_FALSE(empty_error.ok());
  EXPECT_EQ(empty_error.error(), "");

  // Reassignment switches sides.
  text = Unexpected("gone");
  EXPECT_EQ(text.error(), "gone");
  text = "back";
  EXPECT_EQ(text.value(), "back");
}

TEST(Expected, VoidCarriesOnlyTheOutcome) {
  Expected<void> done;
  EXPECT_TRUE(done.ok());
  done.value();
  Expected<void> failed = Unexpected("disk full");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk full");
}

TEST(Expected, MovesAResultOut) {
  Expected<std::unique_ptr<int>> owned = std::make_unique<int>(5);
  std::unique_ptr<int> taken = std::move(owned).value();
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, 5);
}

using ExpectedDeathTest = ::testing::Test;

TEST_F(ExpectedDeathTest, ReadingTheWrongSideEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)parse_digit('x').value(), "value\\(\\) of an error");
  EXPECT_DEATH((void)parse_digit('1').error(), "error\\(\\) of a result");
  EXPECT_DEATH(Expected<void>(Unexpected("e")).value(), "value\\(\\) of an error");
}

}  // namespace
