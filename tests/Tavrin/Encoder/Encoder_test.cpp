#include <gtest/gtest.h>

#include "Tavrin/Encoder/ASCII.hpp"
#include "Tavrin/Encoder/Tiny.hpp"
#include "Tavrin/Encoder/URI.hpp"

namespace Tavrin {
namespace {

namespace Tiny = Encoder::Tiny;
namespace URI = Encoder::URI;

TEST(EncoderTiny, HtmlAndXmlEscapes) {
  EXPECT_EQ(Tiny::safe_html_encode_str("<a href='x'>"), "&lt;a href=&#39;x&#39;&gt;");
  EXPECT_EQ(Tiny::safe_xml_encode_str("<a href='x'>"), "&lt;a href=&apos;x&apos;&gt;");
  EXPECT_EQ(Tiny::safe_html_encode_str("a&b\"c"), "a&amp;b&quot;c");
  EXPECT_EQ(Tiny::angle_bracket_encode("<b>&'\""), "&lt;b&gt;&'\"");
  EXPECT_EQ(Tiny::safe_html_decode_str("&lt;&amp;lt;&#39;&apos;&quot;&gt;&amp;&nbsp;&"),
            "<&lt;''\">&&nbsp;&");
  for (std::string s : {"", "plain", "<&>\"'", "&amp;&#39;"})
    EXPECT_EQ(Tiny::safe_html_decode_str(Tiny::safe_html_encode_str(s)), s);
}

TEST(EncoderTiny, ValueListsJoinAndKeepUndefined) {
  EXPECT_TRUE(Tiny::safe_html_encode_str(List{Value()}).is_undef());
  EXPECT_TRUE(Tiny::safe_xml_encode_str(List{Value(), Value("x")}).is_undef());
  EXPECT_TRUE(Tiny::safe_html_decode_str(List{Value()}).is_undef());
  // One value with nothing to escape comes back as it is, number type included.
  EXPECT_EQ(Tiny::safe_html_encode_str(List{Value(42)}), Value(42));
  EXPECT_EQ(Tiny::safe_html_encode_str(List{Value("<"), Value(1), Value(">")}), Value("&lt;1&gt;"));
  EXPECT_EQ(Tiny::safe_xml_encode_str(List{Value("a"), Value("'")}), Value("a&apos;"));
  EXPECT_EQ(Tiny::safe_html_decode_str(List{Value("&l"), Value("t;")}), Value("<"));
}

TEST(EncoderTiny, CssEscape) {
  EXPECT_EQ(Tiny::css_encode_str("a b;c-d_e"), "a\\20 b\\3b c-d_e");
  EXPECT_EQ(Tiny::css_encode_str("\xC3\xA9</style>"), "\xC3\xA9\\3c \\2f style\\3e ");
}

TEST(EncoderURI, EncodeAndDecodeTable) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {
      {"abc-._~XYZ019", "abc-._~XYZ019"},
      {"a b/c?d=e&f", "a%20b%2Fc%3Fd%3De%26f"},
      {"\xC3\xA9\xFF\x01", "%C3%A9%FF%01"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(URI::uri_encode_str(c.plain), c.encoded);
    EXPECT_EQ(URI::uri_decode_str(c.encoded), c.plain);
    EXPECT_EQ(URI::uri_decode_str_noform(c.encoded), c.plain);
  }
  EXPECT_EQ(URI::uri_decode_str("a+b%2B%zz%4"), "a b+%zz%4");
  EXPECT_EQ(URI::uri_decode_str_noform("a+b%2b"), "a+b+");
  EXPECT_EQ(URI::uri_encode_dirstr("/a b/c"), "/a%20b/c");
  EXPECT_EQ(URI::uri_encode_dirstr("a/b c/"), "a/b%20c");
  EXPECT_EQ(URI::uri_encode_dirstr("x%y"), "x%25y");
}

TEST(EncoderASCII, ToHex) {
  EXPECT_EQ(Encoder::ASCII::to_hex(std::string("\xC3\xA9\x00z", 4)), "c3a9007a");
}

}  // namespace
}  // namespace Tavrin
