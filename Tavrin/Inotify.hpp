// Tavrin::Inotify: file-change notification on Linux. A notifier owns one descriptor that becomes
// readable when a watched event is pending. Failures raise Exceptions::SystemCall with "error".
#pragma once

#include <string>
#include <vector>

namespace Tavrin {

class Inotify {
 public:
  // Options: "nonblock" (reads never block). Unknown names raise InvalidParameter.
  explicit Inotify(const std::vector<std::string>& options = {});
  ~Inotify();
  Inotify(const Inotify&) = delete;
  Inotify& operator=(const Inotify&) = delete;

  // Watches a path for the named events: "attrib", "delete_self", "move_self", "modify",
  // "close_write", "create", "delete", "moved_to". Returns the watch descriptor.
  int add(const std::string& path, const std::vector<std::string>& events);
  int fileno() const { return fd_; }
  // Drains pending events; returns how many there were (0 when none).
  int poll();

 private:
  int fd_ = -1;
};

}  // namespace Tavrin
