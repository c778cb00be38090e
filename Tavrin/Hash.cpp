#include "Tavrin/Hash.hpp"

#include <cstdint>
#include <cstdio>

namespace Tavrin::Hash {

std::string get_fastest_hash(std::string_view data) {
  // 64-bit FNV-1a: stable across builds and machines, which a name on disk needs.
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

}  // namespace Tavrin::Hash
