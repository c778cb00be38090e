/*
 * Walks a text sequence by sequence and reports where it stops being well-formed UTF-8; the yes/no
 * check and the raising check both rest on that one scan.
 */
#include "Tavrin/UTF8/Strict.hpp"

#include "Tavrin/Encoder/ASCII.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"

namespace Tavrin::UTF8::Strict {

std::size_t first_invalid(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    // C0 and C1 could only begin overlong two-byte forms, so they fall through to the refusal, as
    // do stray continuation bytes and F5 to FF.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return i;
    }
    // The length test comes first, so the second byte is read only when the whole sequence is
    // there: a text ending in E2 82 gives the offset of E2.
    if (i + len > n || s[i + 1] < lo || s[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return i;
    i += len;
  }
  return std::string_view::npos;
}

bool is_valid(std::string_view text) {
  return first_invalid(text) == std::string_view::npos;
}

std::string& decode(std::string& text) {
  if (is_valid(text)) return text;
  ErrnoGuard keep;
  throw_exception<Exceptions::Generic>("The text is not valid UTF-8: [_1]",
                                       {Value(Encoder::ASCII::to_hex(text))});
}

}  // namespace Tavrin::UTF8::Strict
