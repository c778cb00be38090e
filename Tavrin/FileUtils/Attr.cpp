#include "Tavrin/FileUtils/Attr.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Handle.hpp"

namespace Tavrin::FileUtils::Attr {
namespace {

Attributes from_fd(int fd) {
  Attributes a;
  int flags = 0;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    a.IMMUTABLE = (flags & FS_IMMUTABLE_FL) != 0;
    a.APPEND_ONLY = (flags & FS_APPEND_FL) != 0;
  }
  return a;
}

}  // namespace

Attributes get_file_or_fh_attributes(std::string_view path) {
  ErrnoGuard keep;
  std::string p(path);
  if (p.find('\0') != std::string::npos) return {};
  struct stat st {};
  // Opening a device or a FIFO can have effects of its own, so only files and folders.
  if (::stat(p.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return {};
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  Attributes a = from_fd(fd);
  ::close(fd);
  return a;
}

Attributes get_file_or_fh_attributes(const Handle& fh) {
  ErrnoGuard keep;
  struct stat st {};
  if (fh.fd() < 0 || ::fstat(fh.fd(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return {};
  return from_fd(fh.fd());
}

}  // namespace Tavrin::FileUtils::Attr
