#include "Tavrin/Sprintf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include "Tavrin/UTF8/Encode.hpp"

namespace Tavrin::Sprintf {
namespace {

struct Spec {
  std::string flags;
  std::size_t width = 0;
  bool has_width = false;
  std::size_t precision = 0;
  bool has_precision = false;
  bool left = false;
};

std::string pad(std::string body, const Spec& s, bool zero_ok) {
  if (!s.has_width || body.size() >= s.width) return body;
  std::size_t n = s.width - body.size();
  if (s.left) return body + std::string(n, ' ');
  if (zero_ok && s.flags.find('0') != std::string::npos) {
    // Zeros go after a sign or a 0x prefix.
    std::size_t at = 0;
    if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) at = 1;
    if (body.size() >= at + 2 && body[at] == '0' &&
        (body[at + 1] == 'x' || body[at + 1] == 'X' || body[at + 1] == 'b' || body[at + 1] == 'B'))
      at += 2;
    return body.insert(at, n, '0');
  }
  return std::string(n, ' ') + body;
}

// A single directive given to snprintf, built only from checked characters.
std::string c_format(const Spec& s, const char* length, char conv) {
  std::string f = "%";
  for (char c : s.flags)
    if (c != '-') f.push_back(c);
  if (s.has_precision) f.append(".").append(std::to_string(s.precision));
  f += length;
  f.push_back(conv);
  return f;
}

template <class T>
std::string run_c(const std::string& f, T v) {
  char small[128];
  int n = std::snprintf(small, sizeof small, f.c_str(), v);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), f.c_str(), v);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

std::int64_t to_i64(const Value& v) {
  Value n = numify(v);
  if (n.is_int()) return n.as_int();
  double d = to_number(v);
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::uint64_t to_u64(const Value& v) {
  Value n = numify(v);
  if (n.is_int()) return static_cast<std::uint64_t>(n.as_int());
  double d = to_number(v);
  if (std::isnan(d) || d <= 0) return d < 0 ? static_cast<std::uint64_t>(to_i64(v)) : 0;
  if (d >= 1.8446744073709552e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

std::string utf8(std::uint64_t cp) {
  return UTF8::Encode::code_point(cp < 0x110000 ? static_cast<char32_t>(cp) : char32_t{0xFFFD});
}

std::string binary(std::uint64_t v, const Spec& s, char conv) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (v & 1)));
    v >>= 1;
  } while (v);
  if (s.has_precision && digits.size() < s.precision) digits.insert(0, s.precision - digits.size(), '0');
  if (s.flags.find('#') != std::string::npos && digits != "0") digits.insert(0, conv == 'B' ? "0B" : "0b");
  return digits;
}

std::string one(char conv, const Spec& s, const Value& v) {
  switch (conv) {
    case 'c':
      return pad(utf8(to_u64(v)), s, false);
    case 's': {
      std::string t = to_text(v);
      if (s.has_precision && t.size() > s.precision) t.resize(s.precision);
      return pad(std::move(t), s, false);
    }
    case 'd':
    case 'i':
      return pad(run_c(c_format(s, "ll", 'd'), static_cast<long long>(to_i64(v))), s, !s.has_precision);
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      return pad(run_c(c_format(s, "ll", conv), static_cast<unsigned long long>(to_u64(v))), s,
                 !s.has_precision);
    case 'b':
    case 'B':
      return pad(binary(to_u64(v), s, conv), s, !s.has_precision);
    default: {  // e E f F g G
      double d = to_number(v);
      if (std::isinf(d) || std::isnan(d))
        return pad(std::isnan(d) ? "NaN" : (d < 0 ? "-Inf" : "Inf"), s, false);
      return pad(run_c(c_format(s, "", conv), d), s, true);
    }
  }
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string format(std::string_view fmt, const List& values) {
  std::string out;
  std::size_t next = 0;  // next implicit value
  auto value_at = [&](std::size_t i) -> Value { return i < values.size() ? values[i] : Value(); };
  auto read_number = [&](std::size_t& i, std::size_t& n) {
    bool any = false;
    n = 0;
    while (i < fmt.size() && is_digit(fmt[i])) {
      if (n < 100000000) n = n * 10 + static_cast<std::size_t>(fmt[i] - '0');
      ++i;
      any = true;
    }
    return any;
  };
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out.push_back(fmt[i]);
      continue;
    }
    std::size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out.push_back('%');
      continue;
    }
    Spec s;
    std::optional<std::size_t> index;
    // An explicit index: digits followed by "$".
    std::size_t j = i, n = 0;
    if (read_number(j, n) && j < fmt.size() && fmt[j] == '$' && n > 0) {
      index = n - 1;
      i = j + 1;
    }
    while (i < fmt.size() && std::string_view("-+ 0#").find(fmt[i]) != std::string_view::npos) {
      if (fmt[i] == '-') s.left = true;
      if (s.flags.find(fmt[i]) == std::string::npos) s.flags.push_back(fmt[i]);
      ++i;
    }
    if (i < fmt.size() && fmt[i] == '*') {
      ++i;
      // Clamped before the sign is taken: the most negative width has no positive counterpart.
      const auto cap = static_cast<std::int64_t>(MAX_WIDTH);
      std::int64_t w = std::clamp(to_i64(value_at(next++)), -cap, cap);
      if (w < 0) {
        s.left = true;
        w = -w;
      }
      s.width = static_cast<std::size_t>(w);
      s.has_width = true;
    } else if (read_number(i, n)) {
      s.width = n;
      s.has_width = true;
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      s.has_precision = true;
      if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        std::int64_t p = to_i64(value_at(next++));
        if (p < 0) s.has_precision = false;
        s.precision = p < 0 ? 0 : static_cast<std::size_t>(p);
      } else {
        read_number(i, s.precision);
      }
    }
    if (s.width > MAX_WIDTH) s.width = MAX_WIDTH;
    if (s.precision > MAX_WIDTH) s.precision = MAX_WIDTH;
    // Length modifiers mean nothing for values; they are skipped as Perl does.
    while (i < fmt.size() && std::string_view("hlqLV").find(fmt[i]) != std::string_view::npos) ++i;
    if (i >= fmt.size() || std::string_view("csdiuoxXbBeEfFgG").find(fmt[i]) == std::string_view::npos) {
      // Not a directive: the text stands as written.
      std::size_t stop = i < fmt.size() ? i + 1 : fmt.size();
      out.append(fmt.substr(start, stop - start));
      i = stop - 1;
      continue;
    }
    Value v = index ? value_at(*index) : value_at(next++);
    out += one(fmt[i], s, v);
  }
  return out;
}

}  // namespace Tavrin::Sprintf
