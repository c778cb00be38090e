/*
 * Sends a whole buffer by repeating single writes, and polls the descriptor whenever a write
 * reports EAGAIN.
 */
#include "Tavrin/IO/Flush.hpp"

#include <poll.h>

#include <cerrno>
#include <cmath>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"

namespace Tavrin::IO::Flush {
namespace {

void wait_writable(const Handle& fh, double timeout) {
  // Rounding up keeps a short wait from becoming none: 0.0004 seconds gives 1 ms, not 0. Zero or
  // less checks once without waiting, and a timeout too large for an int becomes -1, which waits
  // without limit.
  int ms = timeout <= 0                     ? 0
           : timeout * 1000 >= 2147483647.0 ? -1
                                            : static_cast<int>(std::ceil(timeout * 1000));
  while (true) {
    pollfd p{fh.fd(), POLLOUT, 0};
    int r = ::poll(&p, 1, ms);
    if (r > 0) return;
    if (r == 0) throw_raw<Exceptions::Timeout>("Write time-out");
    if (errno == EINTR) continue;
    throw_exception<Exceptions::IO::SelectError>(Map{{"error", Value(errno)}});
  }
}

}  // namespace

void write_all(Handle& fh, double timeout, std::string_view data) {
  ErrnoGuard keep;
  std::size_t offset = 0;
  while (offset < data.size()) {
    ssize_t n = Autodie::detail::write_once(fh, data.data() + offset, data.size() - offset);
    if (n > 0) {
      // Only accepted bytes count: after 10 of 30, the next try sends the other 20. A write of 0
      // bytes ends in the last branch as EIO, because errno is not set then.
      offset += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      wait_writable(fh, timeout);
    } else {
      throw_exception<Exceptions::IO::WriteError>(Map{{"error", Value(n < 0 ? errno : EIO)},
                                                      {"length", Value(data.size() - offset)},
                                                      {"path", Value(fh.path())}});
    }
  }
}

}  // namespace Tavrin::IO::Flush
