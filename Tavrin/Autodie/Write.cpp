// Tavrin::Autodie: the write wrappers and the selected output handle.
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"

namespace Tavrin::Autodie {

Settings settings;

namespace {

Handle standard_output = Handle::borrow(1, "STDOUT");
Handle* selected = &standard_output;

[[noreturn]] void raise_write_error(const Handle& fh, int err, std::size_t length) {
  throw_exception<Exceptions::IO::WriteError>(
      Map{{"error", Value(err)}, {"length", Value(length)}, {"path", Value(fh.path())}});
}

// The part of buf that a write with (length, offset) means, as Perl's syswrite reads them.
std::string_view write_span(std::string_view buf, std::optional<std::size_t> length,
                            std::optional<long long> offset, const Handle& fh) {
  std::size_t start = 0;
  if (offset) {
    long long off = *offset;
    if (off < 0) off += static_cast<long long>(buf.size());
    if (off < 0 || off > static_cast<long long>(buf.size()))
      throw_raw<Exceptions::Generic>("syswrite() offset " + std::to_string(*offset) +
                                     " lies outside the buffer.");
    start = static_cast<std::size_t>(off);
  }
  std::string_view rest = buf.substr(start);
  if (length && *length < rest.size()) rest = rest.substr(0, *length);
  return rest;
}

std::size_t write_call(Handle& fh, std::string_view buf, std::optional<std::size_t> length,
                       std::optional<long long> offset, bool fail_eintr) {
  ErrnoGuard keep;
  std::string_view span = write_span(buf, length, offset, fh);
  while (true) {
    ssize_t n = detail::write_once(fh, span.data(), span.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    int err = errno;
    if (err == EINTR && !fail_eintr) continue;
    raise_write_error(fh, err, span.size());
  }
}

}  // namespace

ssize_t detail::write_once(Handle& fh, const char* data, std::size_t len) {
  if (!fh.is_memory()) return ::write(fh.fd(), data, len);
  if (!fh.memory_writable()) {
    errno = EBADF;
    return -1;
  }
  std::string& s = *fh.memory_data();
  std::size_t& pos = fh.memory_position();
  if (pos > s.size()) s.resize(pos, '\0');
  s.replace(pos, std::min(len, s.size() - pos), data, len);
  pos += len;
  return static_cast<ssize_t>(len);
}

std::size_t syswrite_sigguard(Handle& fh, std::string_view buf, std::optional<std::size_t> length,
                              std::optional<long long> offset) {
  detail::use("Tavrin::Autodie::CORE::syswrite_sigguard");
  return write_call(fh, buf, length, offset, settings._SYSWRITE_FAIL_EINTR);
}

std::size_t syswrite(Handle& fh, std::string_view buf, std::optional<std::size_t> length,
                     std::optional<long long> offset) {
  detail::use("Tavrin::Autodie::CORE::syswrite");
  return write_call(fh, buf, length, offset, true);
}

int print(Handle& fh, std::initializer_list<std::string_view> items) {
  detail::use("Tavrin::Autodie::CORE::print");
  ErrnoGuard keep;
  std::size_t total = 0;
  for (auto item : items) total += item.size();
  for (auto item : items) {
    std::size_t done = 0;
    while (done < item.size()) {
      ssize_t n = detail::write_once(fh, item.data() + done, item.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        raise_write_error(fh, n < 0 ? errno : EIO, total);
      }
    }
  }
  return 1;
}

int print(Handle& fh, std::string_view item) {
  return print(fh, {item});
}
int print(std::string_view item) {
  return print(*selected, {item});
}

Handle& selected_output() {
  return *selected;
}

Handle* select_output(Handle* fh) {
  Handle* previous = selected;
  selected = fh ? fh : &standard_output;
  return previous;
}

}  // namespace Tavrin::Autodie
