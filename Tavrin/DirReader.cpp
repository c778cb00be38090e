#include "Tavrin/DirReader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin {

DirReader::DirReader(int dirfd) {
  if (dirfd < 0) return;
  dir_ = ::fdopendir(dirfd);
  if (!dir_) {
    ErrnoGuard keep;
    ::close(dirfd);
  }
}

DirReader DirReader::open(const std::string& path, int extra_flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
  if (fd < 0) return DirReader();
  return DirReader(fd);
}

DirReader::DirReader(DirReader&& o) noexcept
    : dir_(std::exchange(o.dir_, nullptr)), error_(std::exchange(o.error_, 0)) {}

DirReader& DirReader::operator=(DirReader&& o) noexcept {
  if (this != &o) {
    close();
    dir_ = std::exchange(o.dir_, nullptr);
    error_ = std::exchange(o.error_, 0);
  }
  return *this;
}

DirReader::~DirReader() {
  close();
}

int DirReader::fd() const {
  return dir_ ? ::dirfd(dir_) : -1;
}

bool DirReader::next(Entry& entry) {
  if (!dir_) return false;
  const int before = errno;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir_);
    if (!e) {
      error_ = errno;
      if (!error_) errno = before;
      return false;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    errno = before;
    entry.name = name;
    entry.type = e->d_type;
    return true;
  }
}

void DirReader::rewind() {
  if (dir_) ::rewinddir(dir_);
  error_ = 0;
}

void DirReader::close() {
  if (!dir_) return;
  ErrnoGuard keep;
  ::closedir(std::exchange(dir_, nullptr));
}

}  // namespace Tavrin
