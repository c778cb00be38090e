// Tavrin::LoadFile::AccountFile: files in a place the account controls (.htaccess files, MIME
// tables, transaction files). The account may put a FIFO, a device or a link there at any
// moment: such a file is opened without blocking and refused unless it is a regular file, and a
// missing one is created without following a link.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace Tavrin::LoadFile::AccountFile {

// The errno of a refused file that is not a regular file.
inline constexpr int NOT_REGULAR = EINVAL;

// 0 when the open descriptor is a regular file, else the errno a refusal gives (EISDIR for a
// folder, NOT_REGULAR for a FIFO, a device or a socket, fstat's own when it fails).
int check_regular(int fd);

// Opens with O_NONBLOCK, O_NOCTTY and O_CLOEXEC added; the descriptor, or -1 with errno set
// (EISDIR for a folder, NOT_REGULAR for a FIFO, a device or a socket).
int open_regular(std::string_view path, int flags, mode_t mode = 0);
// The same for the entry `name` of the open folder dirfd.
int open_regular_at(int dirfd, std::string_view name, int flags, mode_t mode = 0);

// Why an open failed, for messages: "not a regular file" for NOT_REGULAR, else the system's text.
std::string error_text(int err);

// Creates an empty file when nothing (not even a dangling link) has the name; an existing file
// keeps its times. 1 when it was created, 0 when the name was taken, -1 with errno on failure.
int create_if_missing(std::string_view path, mode_t mode);

}  // namespace Tavrin::LoadFile::AccountFile
