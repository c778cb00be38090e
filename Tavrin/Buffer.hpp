// Tavrin::Buffer: moving bytes between buffers in place.
#pragma once

#include <cstddef>
#include <string>

namespace Tavrin::Buffer {

inline constexpr std::size_t DEFAULT_READ_SIZE = 65536;

// Removes the first count bytes of source (all of it when shorter) and puts them into
// destination at offset, in place of count bytes there (fewer at its end); returns the replaced bytes of
// destination. An offset beyond the destination's end raises a plain error.
std::string move_bytes_from_buffer_ref_to_buffer_ref(std::string& source, std::string& destination,
                                                     std::size_t count, std::size_t offset = 0);

}  // namespace Tavrin::Buffer
