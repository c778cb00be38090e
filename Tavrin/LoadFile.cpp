#include "Tavrin/LoadFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadFile/AccountFile.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::LoadFile {
namespace {

using Autodie::detail::read_once;
using ReadFast::READ_CHUNK;

// Opens for reading. A missing file gives nothing when missing_ok, else IO::FileNotFound.
std::optional<Handle> open_for_read(std::string_view path, bool missing_ok) {
  int fd = Autodie::detail::open_fd(path, O_RDONLY);
  int err = errno;
  if (fd >= 0) return Handle(fd, std::string(path));
  if (err == ENOENT) {
    if (missing_ok) return std::nullopt;
    throw_exception<Exceptions::IO::FileNotFound>(Map{{"path", Value(path)}, {"error", Value(ENOENT)}});
  }
  throw_exception<Exceptions::IO::FileOpenError>(
      Map{{"path", Value(path)}, {"error", Value(err)}, {"mode", Value("<")}});
}

[[noreturn]] void raise_read_error(const Handle& fh, int err) {
  throw_exception<Exceptions::IO::FileReadError>(Map{{"path", Value(fh.path())}, {"error", Value(err)}});
}

// Appends up to want bytes; false at end of file.
bool read_append(Handle& fh, std::string& data, std::size_t want) {
  std::size_t at = data.size();
  data.resize(at + want);
  ssize_t n = read_once(fh, data.data() + at, want);
  if (n < 0) {
    int err = errno;
    data.resize(at);
    raise_read_error(fh, err);
  }
  data.resize(at + static_cast<std::size_t>(n));
  return n > 0;
}

std::shared_ptr<std::string> _load_r(bool missing_ok, std::string_view path, off_t offset,
                                     std::optional<std::size_t> length) {
  ErrnoGuard keep;
  auto fh = open_for_read(path, missing_ok);
  if (!fh) return nullptr;
  if (offset != 0 && ::lseek(fh->fd(), offset, SEEK_SET) < 0)
    throw_exception<Exceptions::IO::FileSeekError>(Map{{"path", Value(path)},
                                                       {"offset", Value(static_cast<long long>(offset))},
                                                       {"whence", Value(SEEK_SET)},
                                                       {"error", Value(errno)}});
  auto data = std::make_shared<std::string>();
  if (!length) {
    // Most files fit in one chunk; a bigger regular file is read at its known size in one go.
    if (read_append(*fh, *data, READ_CHUNK) && data->size() == READ_CHUNK) {
      struct stat st {};
      if (::fstat(fh->fd(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        read_append(*fh, *data, static_cast<std::size_t>(st.st_size));
      while (read_append(*fh, *data, READ_CHUNK)) {
      }
    }
  } else {
    while (data->size() < *length && read_append(*fh, *data, *length - data->size())) {
    }
  }
  if (!fh->close()) Debug::log_warn("Failed to close “" + std::string(path) + "”: " + errno_text(errno));
  return data;
}

}  // namespace

std::shared_ptr<std::string> load_r(std::string_view path, off_t offset, std::optional<std::size_t> length) {
  return _load_r(false, path, offset, length);
}

std::string load(std::string_view path, off_t offset, std::optional<std::size_t> length) {
  return std::move(*load_r(path, offset, length));
}

std::shared_ptr<std::string> load_r_if_exists(std::string_view path, off_t offset,
                                              std::optional<std::size_t> length) {
  return _load_r(true, path, offset, length);
}

std::optional<std::string> load_if_exists(std::string_view path, off_t offset,
                                          std::optional<std::size_t> length) {
  auto r = load_r_if_exists(path, offset, length);
  if (!r) return std::nullopt;
  return std::move(*r);
}

Value loadfile_r(std::string_view path, const LoadOptions& options) {
  ErrnoGuard keep;
  std::optional<Handle> fh;
  try {
    fh = open_for_read(path, true);
  } catch (const Exception&) {
    return Value();
  }
  if (!fh) return Value();
  std::string data;
  try {
    ReadFast::read_all_fast(*fh, data);
  } catch (const Exception&) {
    return Value();
  }
  fh->close();
  if (!options.array_ref) return Value(std::move(data));
  List lines;
  for (std::string_view line : StringFunc::lines(data, {.keep_end = true}))
    lines.emplace_back(std::string(line));
  return Value(std::move(lines));
}

Value loadfile(std::string_view path, const LoadOptions& options) {
  return loadfile_r(path, options);
}

std::optional<std::string> loadbinfile(std::string_view path) {
  Value v = loadfile_r(path, {.binmode = true});
  if (!v.is_bytes()) return std::nullopt;
  return std::move(v.as_bytes());
}

std::optional<std::vector<std::string>> loadfileasarrayref(std::string_view path) {
  Value v = loadfile_r(path, {.array_ref = true});
  if (!v.is_list()) return std::nullopt;
  std::vector<std::string> lines;
  for (auto& line : v.as_list()) lines.push_back(std::move(line.as_bytes()));
  return lines;
}

std::optional<std::vector<std::string>> load_lines(std::string_view path) {
  int fd = AccountFile::open_regular(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  Handle fh(fd, std::string(path));
  std::string text;
  try {
    ReadFast::read_all_fast(fh, text);
  } catch (const Exception& e) {
    errno = e.error_number();
    return std::nullopt;
  }
  return StringFunc::copies(StringFunc::lines(text));
}

bool slurpfile(Handle& out, std::string_view path) {
  auto data = loadbinfile(path);
  if (!data) return false;
  try {
    Autodie::print(out, *data);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

}  // namespace Tavrin::LoadFile
