#include "Tavrin/ElFinder/Encoder.hpp"

#include <array>

namespace Tavrin::ElFinder::Encoder {

namespace {

// The hash alphabet: Base64's with '+' '/' and the padding '=' replaced, so that a hash needs no
// escaping in a URL query or an HTML attribute. Clients keep hashes across sessions, so this
// table must never change.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kPad = '.';

constexpr std::array<int, 256> make_reverse() {
  std::array<int, 256> r{};
  for (auto& x : r) x = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return r;
}
constexpr std::array<int, 256> kReverse = make_reverse();

}  // namespace

Expected<void> initialize() {
  return {};
}

std::string _encrypt(std::string_view text) {
  return std::string(text);
}
std::string _decrypt(std::string_view text) {
  return std::string(text);
}

std::string encode_path(std::string_view path) {
  std::string out;
  encode_path_into(out, path);
  return out;
}

void encode_path_into(std::string& out, std::string_view path) {
  encode_path_into(out, {path});
}

void encode_path_into(std::string& out, std::initializer_list<std::string_view> pieces) {
  // The protect step leaves the text as it is (_encrypt), so the bytes are encoded as they come.
  std::size_t size = 0;
  for (auto p : pieces) size += p.size();
  out.reserve(out.size() + (size + 2) / 3 * 4);
  unsigned n = 0;
  int have = 0;
  for (auto p : pieces)
    for (char c : p) {
      n = n << 8 | static_cast<unsigned char>(c);
      if (++have == 3) {
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
        n = 0;
        have = 0;
      }
    }
  // The final partial group; its padding would be removed again, so none is written.
  if (have) {
    n <<= 8 * (3 - have);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    if (have == 2) out += kAlphabet[(n >> 6) & 63];
  }
}

std::string decode_path(std::string_view hash) {
  // The client's key lost its padding; a full group is appended when none is missing, which the
  // decoder then ignores.
  std::string key(hash);
  key.append(4 - key.size() % 4, kPad);
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : key) {
    // Nothing after padding is data: a group that begins with it ends the key, and padding
    // inside a group ends its last byte.
    if (c == kPad) break;
    int v = kReverse[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    acc = (acc << 6 | static_cast<unsigned>(v)) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return _decrypt(out);
}

}  // namespace Tavrin::ElFinder::Encoder
