#include "Tavrin/Encoder/URI.hpp"

#include "Tavrin/Hex.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Encoder::URI {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string uri_encode_str(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 2);
  for (unsigned char c : text) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(Hex::upper[c >> 4]);
      out.push_back(Hex::upper[c & 15]);
    }
  }
  return out;
}

std::string uri_encode_dirstr(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string out;
  bool first = true;
  for (std::string_view name : StringFunc::split(path, '/')) {
    if (!first) out.push_back('/');
    first = false;
    out += uri_encode_str(name);
  }
  return out;
}

std::string uri_decode_str(std::string_view text) {
  return decode(text, true);
}
std::string uri_decode_str_noform(std::string_view text) {
  return decode(text, false);
}

}  // namespace Tavrin::Encoder::URI
