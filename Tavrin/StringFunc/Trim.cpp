#include "Tavrin/StringFunc/Trim.hpp"

namespace Tavrin::StringFunc::Trim {

std::string ltrim(std::string_view text, std::string_view piece) {
  if (piece.empty()) return std::string(text);
  while (text.substr(0, piece.size()) == piece) text.remove_prefix(piece.size());
  return std::string(text);
}

std::string rtrim(std::string_view text, std::string_view piece) {
  if (piece.empty()) return std::string(text);
  while (text.size() >= piece.size() && text.substr(text.size() - piece.size()) == piece)
    text.remove_suffix(piece.size());
  return std::string(text);
}

std::string trim(std::string_view text, std::string_view piece) {
  return rtrim(ltrim(text, piece), piece);
}

std::string begintrim(std::string_view text, std::string_view prefix) {
  if (!prefix.empty() && text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
  return std::string(text);
}

std::string endtrim(std::string_view text, std::string_view suffix) {
  if (!suffix.empty() && text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix)
    text.remove_suffix(suffix.size());
  return std::string(text);
}

namespace {
// The first character must be one of these for trimming to start...
bool starts_trim(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}
// ...and then the whole run of white space goes, vertical tab included.
bool is_ws(char c) {
  return starts_trim(c) || c == '\v';
}
}  // namespace

std::string& ws_trim(std::string& text) {
  if (!text.empty() && starts_trim(text.front())) {
    std::size_t i = 0;
    while (i < text.size() && is_ws(text[i])) ++i;
    text.erase(0, i);
  }
  if (!text.empty() && starts_trim(text.back())) {
    std::size_t n = text.size();
    while (n > 0 && is_ws(text[n - 1])) --n;
    text.resize(n);
  }
  return text;
}

Value ws_trim(const Value& v) {
  if (v.is_undef() || !v.is_scalar()) return v;
  std::string s = to_text(v);
  return Value(ws_trim(s));
}

List& ws_trim_array(List& list) {
  for (auto& e : list)
    if (e.is_bytes()) ws_trim(e.as_bytes());
  return list;
}

Map& ws_trim_hash_values(Map& map) {
  for (auto& [k, v] : map)
    if (v.is_bytes()) ws_trim(v.as_bytes());
  return map;
}

}  // namespace Tavrin::StringFunc::Trim
