// Path hashes: the client's names for entries, which must round-trip every path byte for byte.
#include "Tavrin/ElFinder/Encoder.hpp"

#include <gtest/gtest.h>

using namespace Tavrin::ElFinder::Encoder;

TEST(ElFinderEncoder, KnownHashes) {
  struct Case {
    std::string path, hash;
  };
  for (const auto& c : {Case{"/home/u", "L2hvbWUvdQ"}, Case{"/ab", "L2Fi"}, Case{"", ""},
                        Case{"\xfb\xff", "-_8"}, Case{"a", "YQ"}}) {
    EXPECT_EQ(encode_path(c.path), c.hash) << c.path;
    EXPECT_EQ(decode_path(c.hash), c.path) << c.hash;
  }
  EXPECT_TRUE(initialize().ok());
}

TEST(ElFinderEncoder, RoundTripsAnyBytesOnOneLine) {
  std::string all;
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t len = 0; len < 70; ++len) {
    std::string path = "/home/u/" + all.substr(len, len);
    std::string hash = encode_path(path);
    EXPECT_EQ(hash.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << "the hash must need no escaping and hold no line breaks";
    EXPECT_EQ(decode_path(hash), path);
  }
  // Pieces encode as the path they join, whatever their lengths.
  for (std::size_t cut = 0; cut <= 9; ++cut) {
    std::string path = "/home/u/" + all.substr(cut, 7);
    std::string out = "prefix";
    encode_path_into(out, {std::string_view(path).substr(0, cut), "", std::string_view(path).substr(cut)});
    EXPECT_EQ(out, "prefix" + encode_path(path)) << cut;
  }
  std::string long_path(4000, 'x');
  EXPECT_EQ(decode_path(encode_path(long_path)), long_path);
}

TEST(ElFinderEncoder, ForeignKeysDecodeTolerantly) {
  // Characters outside the alphabet are skipped; padding ends the data.
  EXPECT_EQ(decode_path("L2h!vbW*UvdQ"), "/home/u");
  EXPECT_EQ(decode_path("L2Fi....L2Fi"), "/ab");
  EXPECT_EQ(decode_path("%%%"), "");
  // The volume prefix is the caller's to remove: left in front, it gives other bytes.
  EXPECT_NE(decode_path("v1_L2hvbWUvdQ"), "/home/u");
}
