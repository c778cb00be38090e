// Tavrin::ElFinder::Encoder: the path hashes the file-manager client names entries by. A hash
// is an encoding, not a protection: every decoded path still goes through the safe-path layer.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "Tavrin/Expected.hpp"

namespace Tavrin::ElFinder::Encoder {

// Makes the codec ready; the reason when it cannot be.
Expected<void> initialize();

// Base64 of the path's bytes on one line, with '+' '/' '=' substituted by '-' '_' '.', and the
// trailing '.' run removed.
std::string encode_path(std::string_view path);
// Appends encode_path(path) to out; the second form encodes the pieces joined.
void encode_path_into(std::string& out, std::string_view path);
void encode_path_into(std::string& out, std::initializer_list<std::string_view> pieces);
// The inverse; tolerant: characters outside the alphabet are skipped, decoding stops at the
// first group that begins with padding. A key that is no hash gives whatever bytes it holds.
std::string decode_path(std::string_view hash);

// The protect step around the Base64 text and its inverse; both leave the text unchanged.
std::string _encrypt(std::string_view text);
std::string _decrypt(std::string_view text);

}  // namespace Tavrin::ElFinder::Encoder
