#include "Tavrin/Encoder/Base64.hpp"

#include <gtest/gtest.h>

namespace B64 = Tavrin::Encoder::Base64;

namespace {

TEST(Base64, EncodesAndDecodesEveryLength) {
  // RFC 4648's test vectors, and every byte value.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(B64::encode(bytes), text);
    EXPECT_EQ(B64::decode(text), bytes) << text;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t n = 0; n <= all.size(); n += 37)
    EXPECT_EQ(B64::decode(B64::encode(all.substr(0, n))), all.substr(0, n));
}

TEST(Base64, DecoderSkipsWhiteSpaceAndRefusesAnythingElse) {
  EXPECT_EQ(B64::decode(" Zm9v\r\nYmFy\n\tZg==\n"), "foobarf");
  EXPECT_EQ(B64::decode("Zg=\n="), "f");
  const char* bad[] = {"Zg", "Zg=", "Z===", "=Zg=", "Zg==Zg==", "Zg=a", "Zm9v*", "Zm9\xc7", "Zm-_", "Zm9v="};
  for (const char* t : bad) EXPECT_EQ(B64::decode(t), std::nullopt) << t;
  EXPECT_EQ(B64::decode(std::string("Zm9v\0", 5)), std::nullopt);
}

}  // namespace
