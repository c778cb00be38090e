// Tavrin::Handle: the open-file handle of the library, a move-only owner of one descriptor and
// the path (or command) it was opened from. The descriptor is closed when the handle ends.
//
// A handle can also be
//  - borrowed: it names a descriptor that someone else owns (standard input, output, error)
//    and never closes it;
//  - a pipe handle: it remembers the child process at the other end; closing it reaps the
//    child and keeps its wait status;
//  - an in-memory handle: it reads and writes a shared string instead of a descriptor
//    (descriptor -1), for code that treats a string as a file.
// A handle is an Object, so a shared handle can travel inside a Value.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>

#include "Tavrin/Value.hpp"

namespace Tavrin {

class Handle : public Object {
 public:
  Handle() = default;
  // Takes ownership of fd.
  Handle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // A handle on a descriptor that stays open when the handle ends.
  static Handle borrow(int fd, std::string path);
  // A handle on an in-memory string, positioned at its start (or at its end for appending);
  // writes to a read-only one fail with EBADF.
  static Handle memory(std::shared_ptr<std::string> data, std::string path = "(in-memory)",
                       bool append = false, bool writable = true);

  Handle(Handle&& o) noexcept;
  Handle& operator=(Handle&& o) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() override;

  // The descriptor, -1 when closed or in-memory.
  int fd() const { return fd_; }
  // Open: a descriptor is held, or an in-memory string.
  bool is_open() const { return fd_ >= 0 || mem_ != nullptr; }
  const std::string& path() const { return path_; }
  void set_path(std::string path) { path_ = std::move(path); }

  // Closes the descriptor (a borrowed one is only forgotten) and reaps a pipe's child. False
  // with errno set when close failed. A closed handle gives true.
  bool close();
  // Gives up ownership of the descriptor and returns it; the handle is closed afterwards.
  int release();

  bool owns() const { return owns_; }

  // The child process of a pipe handle (0 when there is none, or after it was reaped).
  pid_t pid() const { return pid_; }
  void set_pid(pid_t pid) { pid_ = pid; }
  // The wait status of the reaped child of a pipe handle (-1 before close or when none).
  int child_status() const { return child_status_; }

  // In-memory handles: the string and the read/write position.
  bool is_memory() const { return mem_ != nullptr; }
  const std::shared_ptr<std::string>& memory_data() const { return mem_; }
  std::size_t& memory_position() { return mem_pos_; }
  bool memory_writable() const { return mem_writable_; }

  // Whether every print goes out at once (see Tavrin::FHUtils::Autoflush). Our prints never
  // buffer, so this records the caller's wish for code that buffers on its own.
  bool autoflush() const { return autoflush_; }
  void set_autoflush(bool on) { autoflush_ = on; }

  std::string class_name() const override { return "Tavrin::Handle"; }
  std::string to_text() const override { return path_; }

 private:
  void reset_state();
  int fd_ = -1;
  std::string path_;
  bool owns_ = true;
  pid_t pid_ = 0;
  int child_status_ = -1;
  std::shared_ptr<std::string> mem_;
  std::size_t mem_pos_ = 0;
  bool mem_writable_ = true;
  bool autoflush_ = false;
};

using HandlePtr = std::shared_ptr<Handle>;

}  // namespace Tavrin
