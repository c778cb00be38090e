// Tavrin::ErrnoGuard: keeps the caller's errno across a wrapper or a logging call.
#pragma once

#include <cerrno>

namespace Tavrin {

class ErrnoGuard {
 public:
  ErrnoGuard() : saved_(errno) {}
  ~ErrnoGuard() { errno = saved_; }
  ErrnoGuard(const ErrnoGuard&) = delete;
  ErrnoGuard& operator=(const ErrnoGuard&) = delete;
  int saved() const { return saved_; }

 private:
  int saved_;
};

}  // namespace Tavrin
