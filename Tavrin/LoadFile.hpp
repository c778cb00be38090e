// Tavrin::LoadFile: whole-file loaders.
//
// The load family raises typed exceptions: IO::FileNotFound (path, error ENOENT) for a missing
// file, IO::FileOpenError (path, error, mode), IO::FileSeekError (path, offset, whence, error)
// and IO::FileReadError (path, error); the _if_exists forms give nothing for a missing file
// instead. The loadfile family never raises. All keep errno.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Handle.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::LoadFile {

// The contents from offset on (default 0), at most length bytes (default: to end of file).
std::string load(std::string_view path, off_t offset = 0, std::optional<std::size_t> length = std::nullopt);
std::shared_ptr<std::string> load_r(std::string_view path, off_t offset = 0,
                                    std::optional<std::size_t> length = std::nullopt);
// As load, nothing when the file does not exist.
std::optional<std::string> load_if_exists(std::string_view path, off_t offset = 0,
                                          std::optional<std::size_t> length = std::nullopt);
std::shared_ptr<std::string> load_r_if_exists(std::string_view path, off_t offset = 0,
                                              std::optional<std::size_t> length = std::nullopt);

struct LoadOptions {
  bool binmode = false;    // raw bytes (every handle reads raw bytes; kept for callers)
  bool array_ref = false;  // a list of lines, each with its line end
};
// The contents (a byte string, or with array_ref a list of lines), undefined on any failure.
Value loadfile_r(std::string_view path, const LoadOptions& options = {});
Value loadfile(std::string_view path, const LoadOptions& options = {});
std::optional<std::string> loadbinfile(std::string_view path);
std::optional<std::vector<std::string>> loadfileasarrayref(std::string_view path);
// The file's lines without their line feeds; nothing when it cannot be read, and then errno tells
// why. The file is opened without blocking and must be a regular file (errno
// AccountFile::NOT_REGULAR otherwise): the MIME tables it reads are the account's to replace.
std::optional<std::vector<std::string>> load_lines(std::string_view path);
// Prints the file's contents to out when the file could be read; true when it was read and
// printed.
bool slurpfile(Handle& out, std::string_view path);

}  // namespace Tavrin::LoadFile
