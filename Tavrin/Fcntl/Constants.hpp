// Tavrin::Fcntl::Constants: the numeric system constants of the file layer (open flags, lock
// operations, descriptor commands, seek origins and mode bits), fixed at build time with the
// values of Linux on x86-64. The system headers define the same names as macros with the same
// values (checked when this module is built), so C++ code uses those macros directly; this
// table is what looks a constant up by its name (Tavrin::Fcntl::or_flags).
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace Tavrin::Fcntl::Constants {

struct Constant {
  std::string_view name;
  int value;
};

inline constexpr std::array<Constant, 35> kAll{{
    {"O_RDONLY", 0},      {"O_WRONLY", 1},        {"O_RDWR", 2},          {"O_ACCMODE", 3},
    {"O_CREAT", 64},      {"O_EXCL", 128},        {"O_TRUNC", 512},       {"O_APPEND", 1024},
    {"O_NONBLOCK", 2048}, {"O_DIRECTORY", 65536}, {"O_NOFOLLOW", 131072}, {"O_CLOEXEC", 524288},
    {"LOCK_SH", 1},       {"LOCK_EX", 2},         {"LOCK_NB", 4},         {"LOCK_UN", 8},
    {"F_GETFD", 1},       {"F_SETFD", 2},         {"F_GETFL", 3},         {"F_SETFL", 4},
    {"FD_CLOEXEC", 1},    {"SEEK_SET", 0},        {"SEEK_CUR", 1},        {"SEEK_END", 2},
    {"S_IFMT", 61440},    {"S_IFSOCK", 49152},    {"S_IFLNK", 40960},     {"S_IFREG", 32768},
    {"S_IFBLK", 24576},   {"S_IFDIR", 16384},     {"S_IFCHR", 8192},      {"S_IFIFO", 4096},
    {"S_ISUID", 2048},    {"S_ISGID", 1024},      {"S_IWOTH", 2},
}};

// The value of a constant by its name ("O_CREAT"), nothing for an unknown name.
std::optional<int> by_name(std::string_view name);

}  // namespace Tavrin::Fcntl::Constants
