/*
 * Wraps one inotify descriptor from opening to closing: add() attaches watches to it, and poll()
 * empties its queue, returning only a count and not which events came. The methods that make
 * system calls restore errno on leaving.
 */
#include "Tavrin/Inotify.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"

namespace Tavrin {

namespace {
// Takes the error number by value, so building the texts and the map cannot change it.
[[noreturn]] void raise_syscall(const char* call, int err, const std::string& path = {}) {
  Map extra{{"error", Value(err)}, {"call", Value(call)}};
  if (!path.empty()) extra.set("path", Value(path));
  throw_exception<Exceptions::SystemCall>("The system call “[_1]” failed: [_2]",
                                          {Value(call), Value(errno_text(err))}, std::move(extra));
}

std::uint32_t event_mask(const std::string& name) {
  static const std::pair<const char*, std::uint32_t> table[] = {
      {"attrib", IN_ATTRIB}, {"delete_self", IN_DELETE_SELF}, {"move_self", IN_MOVE_SELF},
      {"modify", IN_MODIFY}, {"close_write", IN_CLOSE_WRITE}, {"create", IN_CREATE},
      {"delete", IN_DELETE}, {"moved_to", IN_MOVED_TO},
  };
  for (const auto& [n, m] : table)
    if (name == n) return m;
  throw_exception<Exceptions::InvalidParameter>("The notification event “[_1]” is unknown.", {Value(name)});
}
}  // namespace

Inotify::Inotify(const std::vector<std::string>& options) {
  ErrnoGuard keep;
  int flags = IN_CLOEXEC;
  // Options are checked before the descriptor is opened, so an unknown name leaves nothing to
  // close.
  for (const auto& o : options) {
    if (o == "nonblock")
      flags |= IN_NONBLOCK;
    else
      throw_exception<Exceptions::InvalidParameter>("The notifier option “[_1]” is unknown.", {Value(o)});
  }
  fd_ = inotify_init1(flags);
  if (fd_ < 0) raise_syscall("inotify_init1", errno);
}

Inotify::~Inotify() {
  ErrnoGuard keep;
  if (fd_ >= 0) ::close(fd_);
}

int Inotify::add(const std::string& path, const std::vector<std::string>& events) {
  ErrnoGuard keep;
  std::uint32_t mask = 0;
  // The events are combined into one mask, and an unknown name raises before any watch is made.
  // Adding a path that is already watched replaces its mask.
  for (const auto& e : events) mask |= event_mask(e);
  int wd = inotify_add_watch(fd_, path.c_str(), mask);
  if (wd < 0) raise_syscall("inotify_add_watch", errno, path);
  return wd;
}

int Inotify::poll() {
  ErrnoGuard keep;
  // Aligned because the bytes are read as inotify_event records.
  alignas(inotify_event) char buf[4096];
  int count = 0;
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // With "nonblock", an empty queue makes read fail with EAGAIN, which ends the loop. Other read
    // errors also end it, and the count so far is returned.
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      auto* ev = reinterpret_cast<inotify_event*>(buf + off);
      // Records vary in length: a 16-byte header with a name field of 16 bytes puts the next
      // record at offset 32.
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      ++count;
    }
  }
  return count;
}

}  // namespace Tavrin
