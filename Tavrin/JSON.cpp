#include "Tavrin/JSON.hpp"

#include <cctype>

#include "Tavrin/JSON/Coder.hpp"
#include "Tavrin/JSON/Unicode.hpp"

namespace Tavrin::JSON {

Settings settings;

namespace {

std::string dump_with(const Value& value, bool canonical, bool pretty) {
  Coder::Options o;
  o.canonical = canonical;
  o.pretty = pretty;
  return Coder::encode(value, o, settings.max_depth);
}

// Decoding of a text the caller owns: the escape rewrite runs only when the marker occurs.
Value load_in_place(std::string& text, std::string_view path, bool relaxed) {
  if (text.find("\\u") != std::string::npos) Unicode::replace_unicode_escapes_with_utf8(text);
  Coder::Options o;
  o.relaxed = relaxed;
  return Coder::decode(text, o, settings.max_depth, path);
}

Value load_copy(std::string_view text, std::string_view path, bool relaxed) {
  if (text.find("\\u") != std::string_view::npos) {
    std::string copy(text);
    return load_in_place(copy, path, relaxed);
  }
  Coder::Options o;
  o.relaxed = relaxed;
  return Coder::decode(text, o, settings.max_depth, path);
}

}  // namespace

std::string Dump(const Value& value) {
  return dump_with(value, false, false);
}
std::string canonical_dump(const Value& value) {
  return dump_with(value, true, false);
}
std::string pretty_dump(const Value& value) {
  return dump_with(value, false, true);
}
std::string pretty_canonical_dump(const Value& value) {
  return dump_with(value, true, true);
}

std::string SafeDump(const Value& value) {
  std::string text = Dump(value);
  // In JSON a slash occurs only inside strings, where "\/" means the same as "/", so the text
  // still decodes to the same value. "</b>" becomes "<\/b>".
  if (text.find('/') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

Value Load(std::string& text, std::string_view path) {
  return load_in_place(text, path, false);
}
Value Load(std::string_view text, std::string_view path) {
  return load_copy(text, path, false);
}
Value LoadRelaxed(std::string& text, std::string_view path) {
  return load_in_place(text, path, true);
}
Value LoadRelaxed(std::string_view text, std::string_view path) {
  return load_copy(text, path, true);
}
Value LoadNoSetUTF8(std::string& text, std::string_view path) {
  return load_in_place(text, path, false);
}
Value LoadNoSetUTF8(std::string_view text, std::string_view path) {
  return load_copy(text, path, false);
}
Value LoadNoSetUTF8Relaxed(std::string& text, std::string_view path) {
  return load_in_place(text, path, true);
}
Value LoadNoSetUTF8Relaxed(std::string_view text, std::string_view path) {
  return load_copy(text, path, true);
}

bool looks_like_json(std::string_view text) {
  // The cast matters for bytes above 127: char may be signed, and isspace is undefined for
  // negative values other than EOF.
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size()) return false;
  char c = text[i];
  // Only this one character decides: "12 apples" passes, while "-1", "true" and "null" do not,
  // although they are valid JSON.
  return c == '[' || c == '{' || c == '"' || (c >= '0' && c <= '9');
}

// The trailing underscore is needed because true and false are keywords.
Value true_() {
  return Value(true);
}
Value false_() {
  return Value(false);
}

}  // namespace Tavrin::JSON
