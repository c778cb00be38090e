// Captures what a descriptor (standard output or error) receives while the object lives.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/Fixture.hpp"

namespace Tavrin::Test {

class CaptureFd {
 public:
  explicit CaptureFd(int fd) : fd_(fd), path_(dir_ / "captured") {
    std::fflush(nullptr);
    saved_ = ::dup(fd_);
    int f = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(f, fd_);
    ::close(f);
  }
  ~CaptureFd() { restore(); }
  CaptureFd(const CaptureFd&) = delete;
  CaptureFd& operator=(const CaptureFd&) = delete;

  // Puts the descriptor back and returns everything it received.
  std::string text() {
    restore();
    return read_file(path_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }
  TempDir dir_;
  int fd_;
  int saved_ = -1;
  std::string path_;
};

}  // namespace Tavrin::Test
