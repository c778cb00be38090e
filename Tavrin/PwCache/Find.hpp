// Tavrin::PwCache::Find: the search of a colon-separated password-style file for the first line
// whose given field holds a value, reading the file in large chunks with substring search.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Handle.hpp"

namespace Tavrin::PwCache::Find {

inline constexpr std::size_t PW_CHUNK_SIZE = 131072;
// Characters that no field value may hold (they would match across fields or lines).
inline constexpr std::string_view FORBIDDEN{":\n\r\0", 4};

bool has_forbidden_character(std::string_view value);

// The fields of the first line whose field `field` (0-based) equals value; nothing when no
// line matches, the value holds a forbidden character or the read fails. With
// case_insensitive both sides are compared in lower case. The read buffers are wiped before
// they are freed, since the file may hold password hashes.
std::optional<std::vector<std::string>> field_with_value_in_pw_file(Handle& fh, std::size_t field,
                                                                    std::string_view value,
                                                                    bool case_insensitive = false);

}  // namespace Tavrin::PwCache::Find
