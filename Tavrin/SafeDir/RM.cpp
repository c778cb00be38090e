#include "Tavrin/SafeDir/RM.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/SafeDir/Detail.hpp"

namespace Tavrin::SafeDir::RM {

namespace {

Handle open_dir_nofollow(int at, const char* name) {
  return Handle(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), name);
}

// Removes everything inside the open directory; best effort, the caller checks the outcome.
void remove_contents(int dirfd) {
  auto names = detail::read_names(dirfd);
  if (!names) return;
  for (const auto& name : *names) {
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Opened without following links: if the entry became a link meanwhile, the open fails
      // and the link itself is unlinked below instead.
      if (Handle sub = open_dir_nofollow(dirfd, name.c_str()); sub.is_open()) {
        remove_contents(sub.fd());
        if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0) continue;
      }
    }
    ::unlinkat(dirfd, name.c_str(), 0);
  }
}

bool gone(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

int safermdir(std::string_view dir_in) {
  ErrnoGuard keep;
  struct stat st;
  if (!detail::lstat_path(dir_in, st) || !S_ISDIR(st.st_mode)) return 0;
  std::string dir(dir_in);
  if (::rmdir(dir.c_str()) == 0) return 1;

  Handle fd = open_dir_nofollow(AT_FDCWD, dir.c_str());
  if (!fd.is_open()) return 0;
  // Plain entries first: most directories hold no sub-folders.
  if (auto names = detail::read_names(fd.fd()))
    for (const auto& name : *names)
      if (::unlinkat(fd.fd(), name.c_str(), 0) != 0) break;
  if (::rmdir(dir.c_str()) == 0) return 1;

  remove_contents(fd.fd());
  ::rmdir(dir.c_str());
  return gone(dir) ? 1 : 0;
}

}  // namespace Tavrin::SafeDir::RM
