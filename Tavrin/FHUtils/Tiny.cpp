/*
 * Tests handles by type and descriptor number, and packs descriptors into a bit string.
 */
#include "Tavrin/FHUtils/Tiny.hpp"

namespace Tavrin::FHUtils::Tiny {

int is_a(const Value& value) {
  if (!value.is_object() || !value.object()) return 0;
  return dynamic_cast<const Handle*>(value.object().get()) != nullptr ? 1 : 0;
}

int are_same(const Handle& a, const Handle& b) {
  if (&a == &b) return 1;
  // Two closed handles both give -1, which must not count as a match.
  return a.fd() != -1 && b.fd() != -1 && a.fd() == b.fd() ? 1 : 0;
}

std::string to_bitmask(const std::vector<HandleOrFd>& items) {
  std::string mask;
  for (const auto& item : items) {
    if (item.fd < 0) continue;
    std::size_t byte = static_cast<std::size_t>(item.fd) / 8;
    if (mask.size() <= byte) mask.resize(byte + 1, '\0');
    // Descriptor 10 sets bit 2 of byte 1.
    mask[byte] = static_cast<char>(static_cast<unsigned char>(mask[byte]) | (1u << (item.fd % 8)));
  }
  return mask;
}

}  // namespace Tavrin::FHUtils::Tiny
