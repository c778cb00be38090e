#include "Tavrin/YAML/Input.hpp"

#include <cstdint>

namespace Tavrin::YAML::Input {

namespace {

using u8 = unsigned char;

// The code point of the well-formed UTF-8 sequence at `i` and its length; length 0 when the
// bytes there are not one.
struct Char {
  std::uint32_t cp = 0;
  std::size_t len = 0;
};

Char decode_at(std::string_view s, std::size_t i) {
  const u8 b = static_cast<u8>(s[i]);
  if (b < 0x80) return {b, 1};
  std::size_t len;
  std::uint32_t cp, min;
  if (b >= 0xC2 && b <= 0xDF)
    len = 2, cp = b & 0x1F, min = 0x80;
  else if (b >= 0xE0 && b <= 0xEF)
    len = 3, cp = b & 0x0F, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4)
    len = 4, cp = b & 0x07, min = 0x10000;
  else
    return {};
  if (s.size() - i < len) return {};
  for (std::size_t k = 1; k < len; ++k) {
    const u8 c = static_cast<u8>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {};
    cp = cp << 6 | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len};
}

constexpr std::uint32_t kStandInBase = 0x10FF00;

// Whether libyaml would refuse the character, read it as a line break where the old reader
// did not, or mistake it for a stand-in.
bool needs_stand_in(std::uint32_t cp, std::string_view s, std::size_t next) {
  if (cp == '\r') return next >= s.size() || s[next] != '\n';
  if (cp == '\t' || cp == '\n') return false;
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  return cp == 0x2028 || cp == 0x2029 || cp == 0xFFFE || cp == 0xFFFF || cp >= kStandInBase;
}

void append_stand_in(std::string& out, u8 byte) {
  const std::uint32_t cp = kStandInBase + byte;
  out += static_cast<char>(0xF0 | cp >> 18);
  out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
  out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

// The length of the stand-in at `i`, or 0.
std::size_t stand_in_at(std::string_view s, std::size_t i) {
  if (s.size() - i < 4 || static_cast<u8>(s[i]) != 0xF4 || static_cast<u8>(s[i + 1]) != 0x8F) return 0;
  const u8 c = static_cast<u8>(s[i + 2]), d = static_cast<u8>(s[i + 3]);
  return c >= 0xBC && c <= 0xBF && (d & 0xC0) == 0x80 ? 4 : 0;
}

}  // namespace

std::string_view protect(std::string_view text, std::string& buffer) {
  // A text in UTF-16 (marked by its byte-order mark) is left to libyaml's own decoding.
  if (text.size() >= 2 && ((static_cast<u8>(text[0]) == 0xFF && static_cast<u8>(text[1]) == 0xFE) ||
                           (static_cast<u8>(text[0]) == 0xFE && static_cast<u8>(text[1]) == 0xFF)))
    return text;
  std::size_t i = 0;
  bool copying = false;
  while (i < text.size()) {
    const Char ch = decode_at(text, i);
    const std::size_t len = ch.len ? ch.len : 1;
    if (ch.len && !needs_stand_in(ch.cp, text, i + len)) {
      if (copying) buffer.append(text.substr(i, len));
    } else {
      if (!copying) {
        buffer.assign(text.substr(0, i));
        buffer.reserve(text.size() + 16);
        copying = true;
      }
      for (std::size_t k = 0; k < len; ++k) append_stand_in(buffer, static_cast<u8>(text[i + k]));
    }
    i += len;
  }
  return copying ? std::string_view(buffer) : text;
}

std::string restore(std::string_view scalar) {
  std::string out;
  out.reserve(scalar.size());
  for (std::size_t i = 0; i < scalar.size();) {
    if (stand_in_at(scalar, i)) {
      out += static_cast<char>((static_cast<u8>(scalar[i + 2]) - 0xBC) << 6 |
                               (static_cast<u8>(scalar[i + 3]) & 0x3F));
      i += 4;
    } else {
      out += scalar[i++];
    }
  }
  return out;
}

}  // namespace Tavrin::YAML::Input
