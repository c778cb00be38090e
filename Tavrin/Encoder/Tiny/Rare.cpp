#include "Tavrin/Encoder/Tiny/Rare.hpp"

#include <cstdio>

namespace Tavrin::Encoder::Tiny::Rare {

std::string css_encode_str(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c >= 0x80 || alnum || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%x ", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace Tavrin::Encoder::Tiny::Rare
