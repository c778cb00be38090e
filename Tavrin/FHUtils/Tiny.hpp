// Tavrin::FHUtils::Tiny: small tests and masks over handles.
#pragma once

#include <string>
#include <vector>

#include "Tavrin/Handle.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::FHUtils::Tiny {

// 1 when the value holds a file handle (a Tavrin::Handle object), else 0.
int is_a(const Value& value);
// 1 when both are the same handle, or both hold an open descriptor and it is the same one.
int are_same(const Handle& a, const Handle& b);

// One item of a readiness mask: a handle or a descriptor number.
struct HandleOrFd {
  HandleOrFd(const Handle& h) : fd(h.fd()) {}
  HandleOrFd(int n) : fd(n) {}
  int fd;
};
// The descriptor bit set of the items (bit n, byte n/8, for descriptor n), as a readiness wait
// takes it. Closed handles (-1) add nothing.
std::string to_bitmask(const std::vector<HandleOrFd>& items);

}  // namespace Tavrin::FHUtils::Tiny
