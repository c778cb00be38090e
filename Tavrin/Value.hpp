// Tavrin::Value: the one dynamic value of the library.
//
// A value is undefined, a bool, a 64-bit integer, a double, a byte string, a list, an
// insertion-ordered map or a handle to an object that has a JSON form. Lists and maps are held
// through shared pointers: copying a Value shares the container (as a Perl reference does);
// deep_copy() makes an independent one. Strings are bytes and need not be UTF-8.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace Tavrin {

class Value;
class Map;
using List = std::vector<Value>;
using ListPtr = std::shared_ptr<List>;
using MapPtr = std::shared_ptr<Map>;

// Something with a JSON form (a translatable string, a result object...).
class Object {
 public:
  virtual ~Object();
  // The class name, used in messages and type tests.
  virtual std::string class_name() const = 0;
  // The value that stands for this object in JSON output (undefined: no JSON form).
  virtual Value to_json_value() const;
  // The object used where a text is expected.
  virtual std::string to_text() const;
};
using ObjectPtr = std::shared_ptr<Object>;

class Value {
 public:
  enum class Type : std::uint8_t { Undef, Bool, Int, Double, Bytes, List, Map, Object };

  Value() = default;
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long i);  // beyond INT64_MAX becomes a double
  Value(unsigned long long i) : Value(static_cast<unsigned long>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(ListPtr l);
  Value(MapPtr m);
  Value(ObjectPtr o);
  Value(List l) : Value(std::make_shared<List>(std::move(l))) {}
  Value(Map m);

  // A new list or map value.
  static Value list(std::initializer_list<Value> items = {});
  static Value map(std::initializer_list<std::pair<std::string, Value>> items = {});

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_undef() const { return type() == Type::Undef; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_int() const { return type() == Type::Int; }
  bool is_double() const { return type() == Type::Double; }
  bool is_number() const { return is_int() || is_double(); }
  bool is_bytes() const { return type() == Type::Bytes; }
  bool is_list() const { return type() == Type::List; }
  bool is_map() const { return type() == Type::Map; }
  bool is_object() const { return type() == Type::Object; }
  // A scalar: undefined, bool, number or bytes.
  bool is_scalar() const { return type() <= Type::Bytes; }

  // Exact accessors: they throw std::bad_variant_access on the wrong type.
  bool as_bool() const { return std::get<bool>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_bytes() const { return std::get<std::string>(v_); }
  std::string& as_bytes() { return std::get<std::string>(v_); }
  List& as_list() const { return *std::get<ListPtr>(v_); }
  Map& as_map() const { return *std::get<MapPtr>(v_); }
  const ListPtr& list_ptr() const { return std::get<ListPtr>(v_); }
  const MapPtr& map_ptr() const { return std::get<MapPtr>(v_); }
  const ObjectPtr& object() const { return std::get<ObjectPtr>(v_); }

  // Map access: the value under key, or nullptr when absent or when this is not a map.
  const Value* find(std::string_view key) const;
  // Map element, created undefined when absent; a non-map becomes an empty map first.
  Value& operator[](std::string_view key);
  // List element by index (no bounds growth).
  const Value& at(std::size_t i) const { return as_list().at(i); }
  // Appends to a list; an undefined value becomes an empty list first.
  void push(Value v);
  // Number of elements of a list or map, 0 otherwise.
  std::size_t size() const;

  // An independent copy: lists and maps are copied recursively, objects stay shared.
  Value deep_copy() const;

  // Structural equality: same type and same contents (objects by identity).
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, ListPtr, MapPtr, ObjectPtr> v_;
};

// Insertion-ordered map from byte-string keys to values.
class Map {
 public:
  using Entry = std::pair<std::string, Value>;
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  Map() = default;
  Map(std::initializer_list<Entry> items);

  // The value under key, or nullptr when the key is absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Stores a value; a new key goes to the end, an existing key keeps its place.
  void set(std::string_view key, Value v);
  // Element, created undefined at the end when absent.
  Value& operator[](std::string_view key);
  // Removes a key; returns whether it was present. Later keys keep their order.
  bool erase(std::string_view key);
  void clear();
  // Room for n entries without growing (records whose size is known).
  void reserve(std::size_t n) { entries_.reserve(n); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<std::string> keys() const;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  friend bool operator==(const Map& a, const Map& b);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Small maps (most records) are scanned; a map that grows past kLinearSize gets a hash index
  // of its keys, which then stays.
  static constexpr std::size_t kLinearSize = 32;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t position(std::string_view key) const;

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

// Perl truth: undefined, "", "0", 0 and 0.0 are false; containers and objects are true.
bool truthy(const Value& v);
// Perl numeric value: the leading numeric prefix of a text (after white space), 0 when none.
double to_number(const Value& v);
double to_number(std::string_view text);
inline double to_number(const std::string& text) {
  return to_number(std::string_view(text));
}
inline double to_number(const char* text) {
  return to_number(std::string_view(text));
}
// The numeric value kept exact: an integer when the value or the text's prefix is one that
// fits in 64 bits, else a double.
Value numify(const Value& v);
// Perl text form: integers plain, doubles as %.15g (inf and nan as Inf and NaN), undefined as "",
// bools as "1" or "", containers as a fixed reference-style text, objects through to_text().
std::string to_text(const Value& v);
std::string to_text(double d);
// Whether a text is a decimal number as a whole (Perl's looks_like_number, without inf/nan words).
bool looks_like_number(std::string_view text);

}  // namespace Tavrin
