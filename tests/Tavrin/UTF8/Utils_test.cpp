#include "Tavrin/UTF8/Utils.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Locale/Log.hpp"

namespace Tavrin {
namespace {

TEST(UTF8Utils, QuotemetaTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a b", "a\\ b"},
      {"\xC3\xA9.txt", "\xC3\xA9\\.txt"},  // the accented letter stays whole
      {"x_1", "x_1"},
      {"(a|b)*", "\\(a\\|b\\)\\*"},
      {"\xE2\x80\x94", "\\\xE2\x80\x94"},  // em dash: pattern syntax
      {"\xC2\xA0", "\\\xC2\xA0"},          // no-break space: white space
      {"\xE2\x80\x8B", "\\\xE2\x80\x8B"},  // zero-width space: default-ignorable
      {"\xC2\x85", "\\\xC2\x85"},          // a C1 control
      {"\xE6\x97\xA5", "\xE6\x97\xA5"},    // a CJK letter
      {"\xE9.t", "\\\xE9\\.t"},            // not UTF-8: every non-word byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(UTF8::Utils::quotemeta(c.in), c.out);
    EXPECT_EQ(UTF8::Utils::quotemeta_or_die(c.in), c.out);
  }
}

TEST(UTF8Utils, UndefinedText) {
  std::vector<std::string> warnings;
  Local guard(Locale::Log::settings.sink,
              std::function<void(std::string_view, std::string_view)>(
                  [&](std::string_view, std::string_view m) { warnings.emplace_back(m); }));
  EXPECT_EQ(UTF8::Utils::quotemeta(std::nullopt), "");
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_THROW(UTF8::Utils::quotemeta_or_die(std::nullopt), Tavrin::Exception);
}

}  // namespace
}  // namespace Tavrin
