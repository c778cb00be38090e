// Tavrin::Rand::Get: random strings over a chosen alphabet, for names that must not be guessed
// or collide.
//
// Bytes come from the getrandom system call (non-blocking), else from the random device, else
// (with a warning) from a general-purpose generator reseeded for each process identity. They are
// mapped onto the alphabet without bias: of 256 byte values the top 256 mod n are dropped and the
// rest taken mod n. Converted characters are kept in a per-process reserve per alphabet, filled
// up to 16 x the reserve count, so repeated calls rarely reach the kernel; a forked child never
// reuses its parent's reserve.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Rand::Get {

inline constexpr std::size_t DEFAULT_LENGTH = 10;
inline constexpr std::size_t DEFAULT_PRELOAD_16TH = 200;
// In place of an alphabet: raw bytes (all 256 values).
inline constexpr std::string_view RAW_BYTES = "binary";
// The ten digits, then 53 further characters: 63 in all.
inline constexpr std::string_view DEFAULT_ALPHABET =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";

struct Settings {
  // The random character device.
  std::string random_source = "/dev/urandom";
  // Unset at start; true once getrandom has delivered, false once it failed or gave nothing
  // (then only the device is used).
  std::optional<bool> getrandom_syscall_is_usable;
  // The getrandom system call (buffer, length, flags), returning the count or -1 with errno.
  std::function<long(void*, std::size_t, unsigned)> getrandom;
  // Where warnings go (the error log by default).
  std::function<void(std::string_view)> warn;
};
extern Settings settings;

// A text of exactly `length` characters drawn from the alphabet.
//   length: a whole number; undefined, "" or 0 give DEFAULT_LENGTH; anything but decimal digits
//           raises InvalidParameter.
//   alphabet: undefined (the default alphabet), a list of 1 to 256 single characters (each a
//           byte or one UTF-8 character), or the text RAW_BYTES; an empty or longer list, an entry
//           that is not one character, or any other value, raises InvalidParameter.
//   reserve_count: the reserve is filled up to 16 x this many characters (default 200).
// Never fails for lack of randomness: a failing source degrades with a warning.
std::string getranddata(const Value& length = Value(), const Value& alphabet = Value(),
                        const Value& reserve_count = Value());

// Empties the reserve of every alphabet.
void clear_pool();

// Characters held in the reserve of an alphabet (for tests of the reserve).
std::size_t pool_size(const Value& alphabet = Value());

}  // namespace Tavrin::Rand::Get
