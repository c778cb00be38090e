#include "Tavrin/Encoder/Punycode.hpp"

#include <cstdint>
#include <vector>

#include "Tavrin/StringFunc.hpp"
#include "Tavrin/UTF8/Encode.hpp"
#include "Tavrin/UTF8/Strict.hpp"

namespace Tavrin::Encoder::Punycode {
namespace {

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                        kInitialN = 128, kMaxCode = 0x10FFFF;
constexpr std::string_view kPrefix = "xn--";

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char digit(std::uint32_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::optional<std::uint32_t> digit_value(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  return std::nullopt;
}

// Valid UTF-8 to code points.
std::vector<std::uint32_t> code_points(std::string_view s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool starts_with_prefix(std::string_view s) {
  if (s.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// Applies f to each dot-separated label of the domain part.
template <typename F>
std::string map_domain(std::string_view text, F f) {
  std::size_t at = text.rfind('@');
  std::string out(at == std::string_view::npos ? std::string_view() : text.substr(0, at + 1));
  std::string_view domain = at == std::string_view::npos ? text : text.substr(at + 1);
  bool first = true;
  for (std::string_view label : StringFunc::split(domain, '.')) {
    if (!first) out += '.';
    first = false;
    out += f(label);
  }
  return out;
}

}  // namespace

std::optional<std::string> encode_label(std::string_view utf8) {
  if (!UTF8::Strict::is_valid(utf8)) return std::nullopt;
  std::vector<std::uint32_t> input = code_points(utf8);
  std::string out;
  for (std::uint32_t cp : input)
    if (cp < 0x80) out += static_cast<char>(cp);
  const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out += '-';
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (handled < input.size()) {
    std::uint32_t m = kMaxCode + 1;
    for (std::uint32_t cp : input)
      if (cp >= n && cp < m) m = cp;
    if ((m - n) > (UINT32_MAX - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (std::uint32_t cp : input) {
      if (cp < n && ++delta == 0) return std::nullopt;
      if (cp != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        out += digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::string> decode_label(std::string_view puny) {
  std::vector<std::uint32_t> output;
  const std::size_t delim = puny.rfind('-');
  const std::size_t b = delim == std::string_view::npos ? 0 : delim;
  for (std::size_t j = 0; j < b; ++j) {
    if (static_cast<unsigned char>(puny[j]) >= 0x80) return std::nullopt;
    output.push_back(static_cast<unsigned char>(puny[j]));
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  for (std::size_t in = delim == std::string_view::npos ? 0 : delim + 1; in < puny.size();) {
    std::uint32_t old_i = i, w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= puny.size()) return std::nullopt;
      auto d = digit_value(puny[in++]);
      if (!d) return std::nullopt;
      if (*d > (UINT32_MAX - i) / w) return std::nullopt;
      i += *d * w;
      std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
      if (*d < t) break;
      if (w > UINT32_MAX / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto len = static_cast<std::uint32_t>(output.size() + 1);
    bias = adapt(i - old_i, len, old_i == 0);
    if (i / len > UINT32_MAX - n) return std::nullopt;
    n += i / len;
    i %= len;
    if (n > kMaxCode || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    output.insert(output.begin() + i, n);
    ++i;
  }
  std::string out;
  for (std::uint32_t cp : output) UTF8::Encode::append_code_point(out, cp);
  return out;
}

std::string punycode_encode_str(std::string_view text) {
  if (is_ascii(text) || !UTF8::Strict::is_valid(text)) return std::string(text);
  return map_domain(text, [](std::string_view label) {
    if (is_ascii(label)) return std::string(label);
    auto enc = encode_label(label);
    return enc ? std::string(kPrefix) + *enc : std::string(label);
  });
}

std::string punycode_decode_str(std::string_view text) {
  return map_domain(text, [](std::string_view label) {
    if (!starts_with_prefix(label)) return std::string(label);
    auto dec = decode_label(label.substr(kPrefix.size()));
    return dec ? *dec : std::string(label);
  });
}

}  // namespace Tavrin::Encoder::Punycode
