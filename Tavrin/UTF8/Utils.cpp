/*
 * Escapes a text in one of two ways, chosen by a UTF-8 check up front: byte by byte when it is
 * malformed, otherwise character by character with ICU's properties. Both entry points share that
 * routine and differ only in how they meet an undefined text.
 */
#include "Tavrin/UTF8/Utils.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Locale/Log.hpp"
#include "Tavrin/UTF8/Strict.hpp"

namespace Tavrin::UTF8::Utils {
namespace {

constexpr const char* kUndefined = "quotemeta() needs a defined text";

bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool needs_escape(UChar32 cp) {
  return u_hasBinaryProperty(cp, UCHAR_PATTERN_SYNTAX) || u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE) ||
         u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_charType(cp) == U_CONTROL_CHAR;
}

std::string escape(std::string_view text) {
  std::string out;
  // One backslash for each byte is the worst case, so the string never has to grow.
  out.reserve(text.size() * 2);
  // U8_NEXT gives a negative code point for a malformed sequence, which would pass the cp < 0x80
  // test below; checking the whole text first rules that out.
  if (!Strict::is_valid(text)) {
    for (unsigned char c : text) {
      if (!is_word_byte(c)) out += '\\';
      out += static_cast<char>(c);
    }
    return out;
  }
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 cp = 0;
    U8_NEXT(s, i, length, cp);
    if (cp < 0x80) {
      if (!is_word_byte(static_cast<unsigned char>(cp))) out += '\\';
    } else if (needs_escape(cp)) {
      out += '\\';
    }
    // The character's bytes are copied in one piece, so a backslash can only stand before the
    // first of them.
    out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

}  // namespace

std::string quotemeta(const std::optional<std::string_view>& text) {
  if (!text) {
    Tavrin::Locale::Log::warn(kUndefined);
    return {};
  }
  return escape(*text);
}

std::string quotemeta_or_die(const std::optional<std::string_view>& text) {
  if (!text) throw_exception<Exceptions::Generic>(kUndefined);
  return escape(*text);
}

}  // namespace Tavrin::UTF8::Utils
