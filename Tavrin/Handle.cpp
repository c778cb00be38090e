#include "Tavrin/Handle.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin {

Handle Handle::borrow(int fd, std::string path) {
  Handle h(fd, std::move(path));
  h.owns_ = false;
  return h;
}

Handle Handle::memory(std::shared_ptr<std::string> data, std::string path, bool append, bool writable) {
  Handle h;
  if (!data) data = std::make_shared<std::string>();
  h.mem_pos_ = append ? data->size() : 0;
  h.mem_ = std::move(data);
  h.path_ = std::move(path);
  h.mem_writable_ = writable;
  return h;
}

Handle::Handle(Handle&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      path_(std::move(o.path_)),
      owns_(std::exchange(o.owns_, true)),
      pid_(std::exchange(o.pid_, 0)),
      child_status_(std::exchange(o.child_status_, -1)),
      mem_(std::move(o.mem_)),
      mem_pos_(std::exchange(o.mem_pos_, 0)),
      mem_writable_(std::exchange(o.mem_writable_, true)),
      autoflush_(std::exchange(o.autoflush_, false)) {}

Handle& Handle::operator=(Handle&& o) noexcept {
  if (this != &o) {
    {
      ErrnoGuard keep;
      close();
    }
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    owns_ = std::exchange(o.owns_, true);
    pid_ = std::exchange(o.pid_, 0);
    child_status_ = std::exchange(o.child_status_, -1);
    mem_ = std::move(o.mem_);
    mem_pos_ = std::exchange(o.mem_pos_, 0);
    mem_writable_ = std::exchange(o.mem_writable_, true);
    autoflush_ = std::exchange(o.autoflush_, false);
  }
  return *this;
}

Handle::~Handle() {
  ErrnoGuard keep;
  close();
}

void Handle::reset_state() {
  fd_ = -1;
  owns_ = true;
  mem_.reset();
  mem_pos_ = 0;
  mem_writable_ = true;
}

bool Handle::close() {
  bool ok = true;
  int saved = 0;
  if (fd_ >= 0 && owns_) {
    if (::close(fd_) != 0) {
      ok = false;
      saved = errno;
    }
  }
  reset_state();
  if (pid_ > 0) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    child_status_ = r == pid_ ? status : -1;
    pid_ = 0;
  }
  if (!ok) errno = saved;
  return ok;
}

int Handle::release() {
  int fd = fd_;
  fd_ = -1;
  reset_state();
  return fd;
}

}  // namespace Tavrin
