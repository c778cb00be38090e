#include "Tavrin/LoadFile/ReadFast.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"

namespace Tavrin::LoadFile::ReadFast {

namespace {
[[noreturn]] void raise_read(const Handle& fh, int err) {
  throw_raw<Exceptions::Generic>("Failed to read from “" + fh.path() + "”: " + errno_text(err),
                                 Map{{"error", Value(err)}});
}
}  // namespace

std::size_t read_fast(Handle& fh, std::string& buffer, std::size_t length,
                      std::optional<std::size_t> offset) {
  ErrnoGuard keep;
  std::size_t at = offset.value_or(0);
  if (buffer.size() < at) buffer.resize(at, '\0');
  buffer.resize(at + length);
  ssize_t n = Autodie::detail::read_once(fh, buffer.data() + at, length);
  if (n < 0) {
    int err = errno;
    buffer.resize(at);
    raise_read(fh, err);
  }
  buffer.resize(at + static_cast<std::size_t>(n));
  return static_cast<std::size_t>(n);
}

std::size_t read_all_fast(Handle& fh, std::string& buffer) {
  ErrnoGuard keep;
  std::size_t total = 0;
  while (true) {
    std::size_t at = buffer.size();
    buffer.resize(at + READ_CHUNK);
    ssize_t n = Autodie::detail::read_once(fh, buffer.data() + at, READ_CHUNK);
    if (n <= 0) {
      int err = errno;
      buffer.resize(at);
      if (n < 0) raise_read(fh, err);
      return total;
    }
    buffer.resize(at + static_cast<std::size_t>(n));
    total += static_cast<std::size_t>(n);
  }
}

}  // namespace Tavrin::LoadFile::ReadFast
