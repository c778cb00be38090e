// Tavrin::Hex: the hexadecimal digits, indexed by a nibble, in lower and upper case.
#pragma once

namespace Tavrin::Hex {

inline constexpr char lower[] = "0123456789abcdef";
inline constexpr char upper[] = "0123456789ABCDEF";

}  // namespace Tavrin::Hex
