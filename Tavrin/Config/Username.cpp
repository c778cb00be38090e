/*
 * Tests names byte by byte, with no locale or encoding rules.
 */
#include "Tavrin/Config/Username.hpp"

namespace Tavrin::Config::Username {

bool has_forbidden_character(std::string_view name) {
  // Unsigned, so bytes from 0x80 up don't turn negative and count as control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || FORBIDDEN.find(static_cast<char>(c)) != std::string_view::npos) return true;
  return false;
}

bool is_valid(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." && !has_forbidden_character(name);
}

}  // namespace Tavrin::Config::Username
