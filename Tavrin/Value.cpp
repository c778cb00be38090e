/*
 * Implements the dynamic value, its ordered map and the Perl-like conversions between values,
 * numbers and text. A Map keeps its entries in a vector that sets the order and, once large, a
 * hash from key to vector position; insertion and removal must keep the two in step. The
 * conversions from text share one prefix scanner, which decides how much of a string is a number
 * and whether it is an integer.
 */
#include "Tavrin/Value.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace Tavrin {

Object::~Object() = default;
Value Object::to_json_value() const {
  return Value();
}
std::string Object::to_text() const {
  return class_name();
}

Value::Value(unsigned long i) {
  // 2^63 is one more than the signed type can hold; it is stored as the double 9223372036854775808
  // instead of wrapping to a negative integer.
  if (i > static_cast<unsigned long>(std::numeric_limits<std::int64_t>::max()))
    v_ = static_cast<double>(i);
  else
    v_ = static_cast<std::int64_t>(i);
}
// A null list or map pointer is replaced by a new empty container, because as_list() and as_map()
// dereference the pointer without a check.
Value::Value(ListPtr l) : v_(l ? std::move(l) : std::make_shared<List>()) {}
Value::Value(MapPtr m) : v_(m ? std::move(m) : std::make_shared<Map>()) {}
Value::Value(ObjectPtr o) {
  // A null object pointer leaves the value undefined, so type() does not report an Object that has
  // nothing behind it.
  if (o) v_ = std::move(o);
}
Value::Value(Map m) : v_(std::make_shared<Map>(std::move(m))) {}

Value Value::list(std::initializer_list<Value> items) {
  return Value(std::make_shared<List>(items));
}
Value Value::map(std::initializer_list<std::pair<std::string, Value>> items) {
  return Value(std::make_shared<Map>(items));
}

const Value* Value::find(std::string_view key) const {
  return is_map() ? as_map().find(key) : nullptr;
}

Value& Value::operator[](std::string_view key) {
  // Only this Value moves to the new map; other copies of it keep what they held.
  if (!is_map()) v_ = std::make_shared<Map>();
  return as_map()[key];
}

void Value::push(Value v) {
  // Whatever is not a list, a map or a text included, is replaced by a new list, and this Value
  // loses its old content.
  if (!is_list()) v_ = std::make_shared<List>();
  as_list().push_back(std::move(v));
}

std::size_t Value::size() const {
  if (is_list()) return as_list().size();
  if (is_map()) return as_map().size();
  return 0;
}

// Sharing is not preserved: a list held in two places comes out as two separate lists. The
// recursion ends only at scalars, objects and empty containers, so the data must not contain
// itself.
Value Value::deep_copy() const {
  if (is_list()) {
    auto out = std::make_shared<List>();
    out->reserve(as_list().size());
    for (const auto& e : as_list()) out->push_back(e.deep_copy());
    return Value(out);
  }
  if (is_map()) {
    auto out = std::make_shared<Map>();
    for (const auto& [k, e] : as_map()) out->set(k, e.deep_copy());
    return Value(out);
  }
  return *this;
}

bool operator==(const Value& a, const Value& b) {
  // There is no numeric conversion here: Int 1 and Double 1.0 are unequal, and so are Bool true
  // and Int 1.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Undef:
      return true;
    case Value::Type::Bool:
      return a.as_bool() == b.as_bool();
    case Value::Type::Int:
      return a.as_int() == b.as_int();
    case Value::Type::Double:
      return a.as_double() == b.as_double();
    case Value::Type::Bytes:
      return a.as_bytes() == b.as_bytes();
    case Value::Type::List:
      // Two handles to one list are equal without a walk over it, so a shared list that holds NaN
      // still equals itself. The same goes for maps.
      return a.list_ptr() == b.list_ptr() || a.as_list() == b.as_list();
    case Value::Type::Map:
      return a.map_ptr() == b.map_ptr() || a.as_map() == b.as_map();
    case Value::Type::Object:
      return a.object() == b.object();
  }
  return false;
}

Map::Map(std::initializer_list<Entry> items) {
  // Going through set() settles repeated keys: a=1, b=2, a=3 leaves a=3 in first place, then b=2.
  for (const auto& [k, v] : items) set(k, v);
}

std::size_t Map::position(std::string_view key) const {
  // An empty index_ means that the map is still being scanned. Otherwise index_ must name every
  // key with its current place in entries_.
  if (index_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == key) return i;
    return npos;
  }
  auto it = index_.find(key);
  return it == index_.end() ? npos : it->second;
}

const Value* Map::find(std::string_view key) const {
  std::size_t i = position(key);
  return i == npos ? nullptr : &entries_[i].second;
}
Value* Map::find(std::string_view key) {
  std::size_t i = position(key);
  return i == npos ? nullptr : &entries_[i].second;
}

void Map::set(std::string_view key, Value v) {
  (*this)[key] = std::move(v);
}

// The reference returned points into entries_, so it is good only until the next insertion or
// removal.
Value& Map::operator[](std::string_view key) {
  std::size_t i = position(key);
  if (i != npos) return entries_[i].second;
  entries_.emplace_back(std::string(key), Value());
  // At 32 entries the map is still scanned. The 33rd insertion builds the index for all 33 keys,
  // and later ones add just their own key.
  if (!index_.empty()) {
    index_.emplace(entries_.back().first, entries_.size() - 1);
  } else if (entries_.size() > kLinearSize) {
    // Large enough that scanning costs more than hashing: index every key from now on.
    index_.reserve(entries_.size() * 2);
    for (std::size_t k = 0; k < entries_.size(); ++k) index_.emplace(entries_[k].first, k);
  }
  return entries_.back().second;
}

bool Map::erase(std::string_view key) {
  std::size_t pos = position(key);
  if (pos == npos) return false;
  // The index is searched before the entry goes, since key may be a view of that entry's own
  // string.
  if (!index_.empty()) index_.erase(index_.find(key));
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
  // Entries behind the removed one have moved down a place, and their positions must follow:
  // erasing place 2 of 40 rewrites places 2 to 38.
  if (!index_.empty())
    for (std::size_t i = pos; i < entries_.size(); ++i) index_.find(entries_[i].first)->second = i;
  return true;
}

void Map::clear() {
  // Both must be emptied together, as a leftover index would name places that no longer exist. The
  // map then starts again with scanning.
  entries_.clear();
  index_.clear();
}

std::vector<std::string> Map::keys() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

bool operator==(const Map& a, const Map& b) {
  // Order counts: two maps with the same keys and values in a different order are unequal.
  return a.entries_ == b.entries_;
}

bool truthy(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undef:
      return false;
    case Value::Type::Bool:
      return v.as_bool();
    case Value::Type::Int:
      return v.as_int() != 0;
    case Value::Type::Double:
      return v.as_double() != 0.0;
    case Value::Type::Bytes:
      // The test is on the text, not on its number: "0.0" and "00" are true although both convert
      // to zero.
      return !v.as_bytes().empty() && v.as_bytes() != "0";
    default:
      return true;
  }
}

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Length of the leading decimal number of s (after white space at `start`), and whether it is
// an integer (no point, no exponent). Returns 0 when there is no number.
std::size_t numeric_prefix(std::string_view s, std::size_t start, bool& integral) {
  std::size_t i = start;
  integral = true;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  // The point needs a digit on at least one side: "5." and ".5" are taken whole and are not
  // integral, while a lone "." is no number.
  if (i < s.size() && s[i] == '.') {
    std::size_t j = i + 1, frac = 0;
    while (j < s.size() && is_digit(s[j])) ++j, ++frac;
    if (digits + frac > 0) {
      integral = false;
      i = j;
      digits += frac;
    }
  }
  if (digits == 0) return 0;
  // An exponent is taken only when a digit follows. "1e5" has length 3, but "1e+" stops after the
  // 1 and still counts as an integer.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && is_digit(s[j])) {
      while (j < s.size() && is_digit(s[j])) ++j;
      integral = false;
      i = j;
    }
  }
  return i - start;
}

// Perl also reads "Inf", "Infinity" and "NaN" (any case) as numbers.
std::optional<double> special_number(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Compares a prefix only, and w must be in lower case; the OR with 0x20 lowers ASCII letters.
  // "INF" and "Infinity" therefore both match "inf".
  auto starts_ci = [&](std::string_view w) {
    if (s.size() < w.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i)
      if ((s[i] | 0x20) != w[i]) return false;
    return true;
  };
  if (starts_ci("inf")) return neg ? -HUGE_VAL : HUGE_VAL;
  if (starts_ci("nan")) return std::nan("");
  return std::nullopt;
}

}  // namespace

double to_number(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_space(text[start])) ++start;
  bool integral = false;
  std::size_t len = numeric_prefix(text, start, integral);
  if (len == 0) return special_number(text.substr(start)).value_or(0.0);
  // strtod gets just the measured prefix, so the hexadecimal form it would accept by itself is not
  // read: "0x1F" gives 0.
  std::string num(text.substr(start, len));
  return std::strtod(num.c_str(), nullptr);
}

double to_number(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undef:
      return 0;
    case Value::Type::Bool:
      return v.as_bool() ? 1 : 0;
    case Value::Type::Int:
      return static_cast<double>(v.as_int());
    case Value::Type::Double:
      return v.as_double();
    case Value::Type::Bytes:
      return to_number(v.as_bytes());
    default:
      // A container or object counts as its address, as a Perl reference does, so two handles to
      // one container give the same number.
      return static_cast<double>(reinterpret_cast<std::uintptr_t>(v.is_list()  ? (void*)v.list_ptr().get()
                                                                  : v.is_map() ? (void*)v.map_ptr().get()
                                                                               : (void*)v.object().get()));
  }
}

Value numify(const Value& v) {
  switch (v.type()) {
    case Value::Type::Int:
    case Value::Type::Double:
      return v;
    case Value::Type::Bool:
      return Value(v.as_bool() ? 1 : 0);
    case Value::Type::Bytes: {
      const std::string& s = v.as_bytes();
      std::size_t start = 0;
      while (start < s.size() && is_space(s[start])) ++start;
      bool integral = false;
      std::size_t len = numeric_prefix(s, start, integral);
      // "42abc" becomes the integer 42, while "4.0" and "1e3" are not integral and become doubles.
      if (len > 0 && integral) {
        std::string num = s.substr(start, len);
        int saved = errno;
        // errno is what tells a real LLONG_MAX from an overflow, so it is cleared first and the
        // caller's value is put back afterwards. "9223372036854775808" does not fit and goes on to
        // the double below.
        errno = 0;
        long long n = std::strtoll(num.c_str(), nullptr, 10);
        bool fits = errno == 0;
        errno = saved;
        if (fits) return Value(n);
      }
      return Value(to_number(s));
    }
    case Value::Type::Undef:
      return Value(0);
    default:
      return Value(to_number(v));
  }
}

std::string to_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Inf" : "Inf";
  if (d == 0) return "0";  // Perl prints negative zero as 0
  char buf[64];
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3. Reading the text
  // back may therefore give a slightly different double.
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

std::string to_text(const Value& v) {
  char buf[64];
  switch (v.type()) {
    case Value::Type::Undef:
      return "";
    case Value::Type::Bool:
      return v.as_bool() ? "1" : "";
    case Value::Type::Int:
      return std::to_string(v.as_int());
    case Value::Type::Double:
      return to_text(v.as_double());
    case Value::Type::Bytes:
      return v.as_bytes();
    case Value::Type::List:
      std::snprintf(buf, sizeof buf, "ARRAY(%p)", static_cast<const void*>(v.list_ptr().get()));
      return buf;
    case Value::Type::Map:
      std::snprintf(buf, sizeof buf, "HASH(%p)", static_cast<const void*>(v.map_ptr().get()));
      return buf;
    case Value::Type::Object:
      return v.object()->to_text();
  }
  return "";
}

bool looks_like_number(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_space(text[start])) ++start;
  bool integral = false;
  std::size_t len = numeric_prefix(text, start, integral);
  if (len == 0) return false;
  std::size_t end = start + len;
  while (end < text.size() && is_space(text[end])) ++end;
  // White space may surround the number, but nothing else may follow it: " 12 " passes, while
  // "12abc" stops at offset 2 and fails.
  return end == text.size();
}

}  // namespace Tavrin
