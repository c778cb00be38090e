#include "Tavrin/SafeDir/RM.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/SafeDir/Beneath.hpp"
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

bool gone(int parent, const std::string& leaf) {
  struct stat st;
  return ::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// The folder above the path's last component, reached without following the account's links,
// and that component; a closed handle for a path that names no entry of a folder.
Handle open_parent(std::string_view dir, std::string& leaf) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  std::size_t slash = dir.rfind('/');
  leaf = std::string(slash == std::string_view::npos ? dir : dir.substr(slash + 1));
  if (leaf.empty() || leaf == "." || leaf == ".." || detail::has_nul(dir)) return Handle();
  std::string_view parent = slash == std::string_view::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  return Beneath::open_folder_no_exceptions(parent);
}

}  // namespace

int safermdir(std::string_view dir) {
  ErrnoGuard keep;
  std::string leaf;
  Handle parent = open_parent(dir, leaf);
  if (!parent.is_open()) return 0;
  struct stat st;
  if (::fstatat(parent.fd(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return 0;
  if (::unlinkat(parent.fd(), leaf.c_str(), AT_REMOVEDIR) == 0) return 1;

  Handle fd = open_dir_nofollow(parent.fd(), leaf.c_str());
  if (!fd.is_open()) return 0;
  // Plain entries first: most directories hold no sub-folders.
  if (auto names = detail::read_names(fd.fd()))
    for (const auto& name : *names)
      if (::unlinkat(fd.fd(), name.c_str(), 0) != 0) break;
  if (::unlinkat(parent.fd(), leaf.c_str(), AT_REMOVEDIR) == 0) return 1;

  remove_contents(fd.fd());
  ::unlinkat(parent.fd(), leaf.c_str(), AT_REMOVEDIR);
  return gone(parent.fd(), leaf) ? 1 : 0;
}

}  // namespace Tavrin::SafeDir::RM
