#include "Tavrin/Encoder/ASCII.hpp"

namespace Tavrin::Encoder::ASCII {

std::string to_hex(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

}  // namespace Tavrin::Encoder::ASCII
