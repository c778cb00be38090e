#include "Tavrin/Encoder/ASCII.hpp"

#include "Tavrin/Hex.hpp"

namespace Tavrin::Encoder::ASCII {

std::string to_hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(Hex::lower[c >> 4]);
    out.push_back(Hex::lower[c & 15]);
  }
  return out;
}

}  // namespace Tavrin::Encoder::ASCII
