#include "Tavrin/Encoder/Base64.hpp"

#include <array>
#include <cstdint>

namespace Tavrin::Encoder::Base64 {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kSkip = -2;
constexpr std::int8_t kBad = -1;

constexpr std::array<std::int8_t, 256> make_reverse() {
  std::array<std::int8_t, 256> r{};
  for (auto& x : r) x = kBad;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  for (unsigned char c : {' ', '\t', '\r', '\n'}) r[c] = kSkip;
  return r;
}
constexpr std::array<std::int8_t, 256> kReverse = make_reverse();

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  if (std::size_t rest = bytes.size() - i) {
    std::uint32_t n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  std::size_t count = 0;  // characters of the alphabet and padding seen
  std::size_t padding = 0;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '=') {
      // Padding fills the last one or two places of the final group only.
      if (count % 4 < 2 || ++padding > 2) return std::nullopt;
      ++count;
      continue;
    }
    const std::int8_t v = kReverse[c];
    if (v == kSkip) continue;
    if (v == kBad || padding) return std::nullopt;
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    if (++count % 4 == 0) {
      out += static_cast<char>(acc >> 16 & 0xff);
      out += static_cast<char>(acc >> 8 & 0xff);
      out += static_cast<char>(acc & 0xff);
      acc = 0;
    }
  }
  if (count % 4) return std::nullopt;
  if (padding) {
    // The final group held 4 - padding characters: 18 or 12 bits of data in a 24-bit group.
    acc <<= 6 * padding;
    out += static_cast<char>(acc >> 16 & 0xff);
    if (padding == 1) out += static_cast<char>(acc >> 8 & 0xff);
  }
  return out;
}

}  // namespace Tavrin::Encoder::Base64
