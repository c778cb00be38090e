/*
 * Keeps a map in insertion order: keys_ and values_ run in parallel, and index_ gives the position
 * of a key in both. STORE and DELETE must keep the three in step. FETCH filters a copy of the
 * value on the way out, so the stored value stays as it was, and raw() returns it unfiltered. The
 * iteration position is a single index in the map, so two walks over the same map disturb each
 * other.
 */
#include "Tavrin/IxHash.hpp"

#include <unistd.h>

#include "Tavrin/Carp.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Encoder/Tiny.hpp"
#include "Tavrin/Encoder/URI.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/UTF8/Strict.hpp"

namespace Tavrin {
namespace {

void to_stderr(std::string_view text) {
  std::string line(text);
  // The line end joins the text before the write, so both go out in one call. A failed or short
  // write is ignored.
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

void warn(std::string_view text) {
  if (IxHash::settings.warn)
    IxHash::settings.warn(text);
  else
    Debug::log_warn(text);
}

// The debug trace of filtered reads goes to standard error, not to the log.
void trace(std::string_view text) {
  if (IxHash::settings.warn)
    IxHash::settings.warn(text);
  else
    to_stderr(text);
}

// The filter of a name, or nothing when the name is not in the table.
using Filter = Value (*)(const Value&);
// The lambdas capture nothing, so they convert to plain function pointers. The angle bracket and
// URI filters keep an undefined value undefined instead of turning it into text.
std::optional<Filter> filter_named(std::string_view name) {
  if (name == "html_encode" || name == "safe_html_encode")
    return [](const Value& v) { return Encoder::Tiny::safe_html_encode_str(List{v}); };
  if (name == "safe_xml_encode")
    return [](const Value& v) { return Encoder::Tiny::safe_xml_encode_str(List{v}); };
  if (name == "angle_bracket_encode")
    return [](const Value& v) {
      return v.is_undef() ? Value() : Value(Encoder::Tiny::angle_bracket_encode(to_text(v)));
    };
  if (name == "uri_encode")
    return [](const Value& v) {
      return v.is_undef() ? Value() : Value(Encoder::URI::uri_encode_str(to_text(v)));
    };
  if (name == "uri_decode")
    return [](const Value& v) {
      return v.is_undef() ? Value() : Value(Encoder::URI::uri_decode_str(to_text(v)));
    };
  return std::nullopt;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), which is the character count of
// valid UTF-8 only: “é” is C3 A9 and counts once. The caller therefore validates first.
std::size_t utf8_chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void trace_filtered_read(const std::string& key, const Value& value, const std::string& filter) {
  std::string line = "IxHash: reading “" + key + "” through the filter “" + filter + "”";
  if (!value.is_scalar()) {
    trace(line + "; the size of this value cannot be measured, so it is not reported.");
    return;
  }
  std::string text = to_text(value);
  std::size_t limit = IxHash::settings.MAX_MANGLE_LEN;
  // With the default limit, 64 bytes are traced by the opening line alone, while 65 add the size,
  // the limit and the Carp text.
  if (text.size() > limit) {
    line += ": " + std::to_string(text.size()) + " bytes";
    if (UTF8::Strict::is_valid(text)) line += " (" + std::to_string(utf8_chars(text)) + " characters)";
    line += " exceed the limit of " + std::to_string(limit) + " for the filter “" + filter + "”";
    line = Carp::safe_longmess(line);
  }
  trace(line);
}

}  // namespace

IxHash::Settings IxHash::settings;

IxHash::IxHash(const List& pairs) {
  Push(pairs);
}

void IxHash::STORE(const Value& key, Value value) {
  std::string k = to_text(key);
  if (auto it = index_.find(k); it != index_.end()) {
    values_[it->second] = std::move(value);
    return;
  }
  // The size before the push is the new key's position. The index takes its copy of k first,
  // because the next line moves k away.
  index_.emplace(k, keys_.size());
  keys_.push_back(std::move(k));
  values_.push_back(std::move(value));
}

const Value* IxHash::raw(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &values_[it->second];
}

std::optional<std::size_t> IxHash::position(std::string_view key) const {
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

Value IxHash::FETCH(const Value& key) const {
  std::string k = to_text(key);
  const Value* v = raw(k);
  // An absent key returns before the filter name is examined, so it neither warns nor raises.
  if (!v) return Value();
  const std::string& modify = settings.Modify;
  if (modify == "none") return *v;
  if (modify == "html_decode" || modify == "safe_html_decode")
    throw_raw<Exceptions::Generic>(Carp::safe_longmess("Decoding filters are not offered on reads."));
  std::optional<Filter> filter = filter_named(modify);
  if (!filter) {
    warn("Unknown read filter in IxHash: " + modify);
    return *v;
  }
  // The trace gets the value before filtering, so a reported size is that of the stored text.
  if (settings.debug_enabled && settings.debug_enabled()) trace_filtered_read(k, *v, modify);
  return (*filter)(*v);
}

bool IxHash::EXISTS(const Value& key) const {
  return raw(to_text(key)) != nullptr;
}

Value IxHash::DELETE(const Value& key) {
  auto it = index_.find(to_text(key));
  if (it == index_.end()) return Value();
  std::size_t pos = it->second;
  index_.erase(it);
  // Must run while keys_ still has its old layout. Deleting b from a, b, c lowers the position of
  // c from 2 to 1, matching the place it takes after the erase below.
  for (std::size_t i = pos + 1; i < keys_.size(); ++i) --index_.find(keys_[i])->second;
  Value removed = std::move(values_[pos]);
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(pos));
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(pos));
  return removed;
}

void IxHash::CLEAR() {
  index_.clear();
  keys_.clear();
  values_.clear();
  iter_ = 0;
}

std::optional<std::string> IxHash::FIRSTKEY() {
  iter_ = 0;
  return NEXTKEY();
}

std::optional<std::string> IxHash::NEXTKEY() {
  // At the end iter_ stays put, so a key stored afterwards is returned by the next call.
  if (iter_ >= keys_.size()) return std::nullopt;
  return keys_[iter_++];
}

std::size_t IxHash::Push(const List& pairs) {
  // A last key without a partner gets an undefined value: a, 1, b stores 1 under a and undefined
  // under b. Repeated keys overwrite, so the result can be less than the number of pairs.
  for (std::size_t i = 0; i < pairs.size(); i += 2)
    STORE(pairs[i], i + 1 < pairs.size() ? pairs[i + 1] : Value());
  return keys_.size();
}

}  // namespace Tavrin
