// Tavrin::IxHash: a map from text keys to values that remembers insertion order, with an
// optional output filter on reads (the request form keeps its parameters in one).
//
// Reading a present value passes it through the filter that settings.Modify names:
//   html_encode, safe_html_encode   HTML escaping          angle_bracket_encode   < and > only
//   safe_xml_encode                 XML escaping           uri_encode, uri_decode  URL escapes
//   html_decode, safe_html_decode   not offered: reading raises
// "none" reads values unchanged; an unknown name warns and reads them unchanged. Callers that
// need the raw values use Tavrin::Local guard(IxHash::settings.Modify, "none").
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin {

class IxHash {
 public:
  struct Settings {
    // Name of the filter that reading applies ("none": no filter).
    std::string Modify = "none";
    // Byte length above which the debug trace of a filtered read reports the value's size.
    std::size_t MAX_MANGLE_LEN = 64;
    // Whether the per-request debug switch is on (the account context sets this).
    std::function<bool()> debug_enabled = [] { return false; };
    // Where warnings (default: the error log) and the debug trace (default: standard error) go.
    std::function<void(std::string_view)> warn;
  };
  static Settings settings;

  // An empty map; the pairs, when given, are stored in order (Push).
  IxHash() = default;
  explicit IxHash(const List& pairs);
  static IxHash TIEHASH(const List& pairs = {}) { return IxHash(pairs); }

  // An existing key keeps its place and takes the value; a new key goes to the end. An
  // undefined key is the empty text.
  void STORE(const Value& key, Value value);
  // Undefined when absent; otherwise the value through the filter (see above).
  Value FETCH(const Value& key) const;
  bool EXISTS(const Value& key) const;
  // Removes the key and returns its value (undefined when absent); later keys move up one.
  Value DELETE(const Value& key);
  void CLEAR();
  // Restarts the iteration and returns the first key (nothing for an empty map).
  std::optional<std::string> FIRSTKEY();
  // The key at the iteration position, advancing it; nothing after the last key.
  std::optional<std::string> NEXTKEY();
  // Stores key, value, key, value, ... in order; returns the number of keys.
  std::size_t Push(const List& pairs);

  std::size_t size() const { return keys_.size(); }
  // The keys in order, and the value at a key without any filter (nullptr when absent).
  const std::vector<std::string>& keys() const { return keys_; }
  const Value* raw(std::string_view key) const;
  // Position of a key in the order (nothing when absent).
  std::optional<std::size_t> position(std::string_view key) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
  std::vector<std::string> keys_;
  std::vector<Value> values_;
  std::size_t iter_ = 0;
};

}  // namespace Tavrin
