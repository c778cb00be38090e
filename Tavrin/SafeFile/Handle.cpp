/*
 * Ends ownership by setting fd_ to -1 before the descriptor is closed or handed on, so a second
 * close does nothing and returns true.
 */
#include "Tavrin/SafeFile/Handle.hpp"

#include <unistd.h>

#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin::SafeFile::detail {

Handle& Handle::operator=(Handle&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
  }
  return *this;
}

Handle::~Handle() {
  ErrnoGuard keep;
  close();
}

bool Handle::close() {
  if (fd_ < 0) return true;
  int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0;
}

}  // namespace Tavrin::SafeFile::detail
