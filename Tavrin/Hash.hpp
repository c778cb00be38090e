// Tavrin::Hash: fast, stable hashes of byte strings for names (not for security).
#pragma once

#include <string>
#include <string_view>

namespace Tavrin::Hash {

// A short, file-name-safe text (16 lower-case hex digits) that depends only on the bytes.
std::string get_fastest_hash(std::string_view data);

}  // namespace Tavrin::Hash
