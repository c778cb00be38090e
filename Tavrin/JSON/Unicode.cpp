#include "Tavrin/JSON/Unicode.hpp"

#include <cstdio>
#include <optional>

#include "Tavrin/Exception.hpp"
#include "Tavrin/UTF8/Encode.hpp"

namespace Tavrin::JSON::Unicode {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the escape "\uXXXX" at position i, or nothing when there is none.
std::optional<char32_t> escape_at(const std::string& t, std::size_t i) {
  if (i + 6 > t.size() || t[i] != '\\' || t[i + 1] != 'u') return std::nullopt;
  char32_t n = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int d = hex_digit(t[k]);
    if (d < 0) return std::nullopt;
    n = n * 16 + static_cast<char32_t>(d);
  }
  return n;
}

std::string hex4(char32_t n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(n));
  return buf;
}

[[noreturn]] void fail(const char* what, char32_t n) {
  throw_raw<Exceptions::Generic>(std::string("The JSON text holds ") + what + " (\\u" + hex4(n) + ").");
}

}  // namespace

std::size_t replace_unicode_escapes_with_utf8(std::string& text) {
  std::size_t found = 0;
  char32_t lead = 0;  // 0: none remembered (a lead is never 0)
  std::string out;
  std::size_t copied = 0;  // text before this position is already in out
  for (std::size_t i = text.find('\\'); i != std::string::npos && i < text.size(); i = text.find('\\', i)) {
    std::optional<char32_t> esc = escape_at(text, i);
    if (!esc) {
      i += 2;  // a backslash pair: the escaped character starts nothing
      continue;
    }
    ++found;
    char32_t n = *esc;
    out.append(text, copied, i - copied);
    copied = i + 6;
    if ((n & 0xFC00) == 0xDC00) {
      if (!lead) fail("a trail surrogate without a lead surrogate", n);
      UTF8::Encode::append_code_point(out, 0x10000 + ((lead - 0xD800) << 10) + (n - 0xDC00));
      lead = 0;
    } else if ((n & 0xFC00) == 0xD800) {
      if (text.compare(i + 6, 2, "\\u") != 0) fail("a lead surrogate not followed by another escape", n);
      lead = n;
    } else if (n < 0x20 || n == 0x5C || n == 0x22) {
      out.append(text, i, 6);
    } else {
      UTF8::Encode::append_code_point(out, n);
    }
    i += 6;
  }
  if (lead) fail("an unpaired lead surrogate", lead);
  if (found) {
    out.append(text, copied, std::string::npos);
    text.swap(out);
  }
  return found;
}

}  // namespace Tavrin::JSON::Unicode
