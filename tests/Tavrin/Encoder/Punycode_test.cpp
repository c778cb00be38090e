#include "Tavrin/Encoder/Punycode.hpp"

#include <gtest/gtest.h>

namespace Tavrin::Encoder::Punycode {
namespace {

TEST(Punycode, Rfc3492Samples) {
  struct Case {
    std::string utf8, puny;
  } cases[] = {
      {"b\xC3\xBC"
       "cher",
       "bcher-kva"},
      {"m\xC3\xBCnchen", "mnchen-3ya"},
      // RFC 3492 sample (L): 3<nen>B<gumi><kinpachi><sensei>
      {"3\xE5\xB9\xB4"
       "B\xE7\xB5\x84\xE9\x87\x91\xE5\x85\xAB\xE5\x85\x88\xE7\x94\x9F",
       "3B-ww4c5e180e575a65lsy2b"},
      // RFC 3492 sample (A): Arabic (Egyptian)
      {"\xD9\x84\xD9\x8A\xD9\x87\xD9\x85\xD8\xA7\xD8\xA8\xD8\xAA\xD9\x83\xD9\x84\xD9\x85\xD9\x88\xD8\xB4\xD8"
       "\xB9\xD8"
       "\xB1\xD8\xA8\xD9\x8A\xD8\x9F",
       "egbpdaj6bu4bxfgehfvwxn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.puny);
    EXPECT_EQ(encode_label(c.utf8).value_or("?"), c.puny);
    EXPECT_EQ(decode_label(c.puny).value_or("?"), c.utf8);
  }
  EXPECT_FALSE(decode_label("a-!!"));
  EXPECT_FALSE(decode_label("99999999999"));  // beyond the code space
  EXPECT_FALSE(encode_label("\xE9"));         // not UTF-8
}

TEST(Punycode, DomainsAndAddresses) {
  EXPECT_EQ(punycode_encode_str("www.b\xC3\xBC"
                                "cher.example"),
            "www.xn--bcher-kva.example");
  EXPECT_EQ(punycode_encode_str("j\xC3\xB6rg@b\xC3\xBC"
                                "cher.example"),
            "j\xC3\xB6rg@xn--bcher-kva.example");
  EXPECT_EQ(punycode_encode_str("plain.example"), "plain.example");
  EXPECT_EQ(punycode_encode_str("bad\xE9.example"), "bad\xE9.example");
  EXPECT_EQ(punycode_decode_str("www.XN--bcher-kva.example"),
            "www.b\xC3\xBC"
            "cher.example");
  EXPECT_EQ(punycode_decode_str("user@xn--mnchen-3ya.de"), "user@m\xC3\xBCnchen.de");
  EXPECT_EQ(punycode_decode_str("xn--a-!!.example"), "xn--a-!!.example");
}

}  // namespace
}  // namespace Tavrin::Encoder::Punycode
