#include "Tavrin/YAML/Scalar.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace Tavrin::YAML::Scalar {

namespace {

// The integer a plain scalar stands for, when it is one in canonical form.
std::optional<std::int64_t> canonical_int(std::string_view s) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size() || s.find_first_not_of("0123456789", i) != std::string_view::npos) return std::nullopt;
  if (s.size() - i > 1 && s[i] == '0') return std::nullopt;
  if (s == "-0") return std::nullopt;
  const std::string t(s);
  errno = 0;
  const long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// The number a plain scalar stands for, when writing it back gives the same text.
std::optional<double> canonical_double(std::string_view s) {
  if (s.empty() || s.find_first_not_of("0123456789.-+eE") != std::string_view::npos) return std::nullopt;
  const std::string t(s);
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || to_text(d) != t) return std::nullopt;
  return d;
}

}  // namespace

bool is_null_word(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

Value resolve_plain(std::string_view s) {
  if (is_null_word(s)) return Value();
  if (s == "true") return Value(true);
  if (s == "false") return Value(false);
  if (auto i = canonical_int(s)) return Value(static_cast<long long>(*i));
  if (auto d = canonical_double(s)) return Value(*d);
  return Value(s);
}

bool needs_quotes(std::string_view s) {
  return !resolve_plain(s).is_bytes();
}

}  // namespace Tavrin::YAML::Scalar
