// The iconv converter: conversions, the failure texts callers match on, and the suffixes.
#include "Tavrin/Ext/Iconv.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Exception.hpp"

using Tavrin::Ext::Iconv::Converter;

namespace {

std::string failure(const char* from, const char* to, std::string_view text) {
  try {
    Converter c(from, to);
    c.convert(text);
  } catch (const std::exception& e) {
    return Tavrin::get_string_no_id(e);
  }
  return "";
}

}  // namespace

TEST(Iconv, ConvertsBothWaysAndLongTexts) {
  Converter to_utf8("iso-8859-1", "utf-8");
  EXPECT_EQ(to_utf8.convert("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(to_utf8.convert(""), "");
  std::string big(100000, '\xE9');
  std::string want;
  for (int i = 0; i < 100000; ++i) want += "\xC3\xA9";
  EXPECT_EQ(to_utf8.convert(big), want) << "output larger than one buffer";
  Converter back("utf-8", "iso-8859-1");
  EXPECT_EQ(back.convert("caf\xC3\xA9"), "caf\xE9");
}

TEST(Iconv, FailureTexts) {
  EXPECT_EQ(failure("utf-8", "iso-8859-1",
                    "ab\xFF"
                    "cd")
                .rfind(Tavrin::Ext::Iconv::ILLEGAL_CHARACTER, 0),
            0u);
  EXPECT_EQ(failure("utf-8", "iso-8859-1", "caf\xC3"),
            "Incomplete character or shift sequence at end of buffer");
  EXPECT_EQ(failure("no-such-set", "utf-8", "x"), "Unsupported conversion from no-such-set to utf-8");
}

TEST(Iconv, IgnoreSkipsIllegalInputAndTranslitApproximates) {
  Converter ignore("utf-8", "iso-8859-1//IGNORE");
  EXPECT_EQ(ignore.convert("a\xFF"
                           "b\xE2\x82\xAC"
                           "c\xC3\xA9"),
            "abc\xE9");
  Converter translit("utf-8", "us-ascii//TRANSLIT");
  std::string out = translit.convert("caf\xC3\xA9");
  EXPECT_EQ(out.substr(0, 3), "caf");
  EXPECT_EQ(out.size(), 4u);
}
