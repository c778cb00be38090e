// Tavrin::LoadFile::ReadFast: read loops that survive interrupted system calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Tavrin/Handle.hpp"

namespace Tavrin::LoadFile::ReadFast {

// Bytes asked for by one read of read_all_fast.
inline constexpr std::size_t READ_CHUNK = 262144;

// One read system call of up to length bytes into buffer at offset (default: replacing the
// buffer); the buffer ends after the bytes read. Returns the count, 0 at end of file. EINTR is
// retried; any other failure raises a plain error with the errno ("error").
std::size_t read_fast(Handle& fh, std::string& buffer, std::size_t length,
                      std::optional<std::size_t> offset = std::nullopt);
// Appends everything up to end of file to buffer; returns the bytes appended.
std::size_t read_all_fast(Handle& fh, std::string& buffer);

}  // namespace Tavrin::LoadFile::ReadFast
