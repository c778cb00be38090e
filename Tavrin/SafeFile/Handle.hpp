// The open-file handle used by the safe-file layer: a move-only owner of one descriptor and the
// path it was opened from. The descriptor is closed when the handle ends.
#pragma once

#include <string>
#include <utility>

namespace Tavrin::SafeFile {

namespace detail {

class Handle {
 public:
  Handle() = default;
  Handle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Handle(Handle&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}
  Handle& operator=(Handle&& o) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Closes the descriptor; false with errno set when close failed. A closed handle gives true.
  bool close();
  // Gives up ownership of the descriptor.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace detail

using Handle = detail::Handle;

}  // namespace Tavrin::SafeFile
