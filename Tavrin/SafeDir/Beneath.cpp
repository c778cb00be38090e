/*
 * Opens and creates files and folders relative to an open directory descriptor, so that no link
 * below it is followed. open_home cuts a path down to its part below the home and opens the home;
 * open_at then resolves that part with one openat2 call, or with a walk over its components when
 * the kernel has no such call. Folder creation goes its own way, one mkdirat at a time, and a
 * folder outside the home is reached by the trusted walk. Failures travel in errno, which
 * open_beneath alone turns into an exception.
 */
#include "Tavrin/SafeDir/Beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Folder.hpp"
#include "Tavrin/LoadFile/AccountFile.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/SafeDir/Detail.hpp"
#include "Tavrin/SafeDir/Home.hpp"

namespace Tavrin::SafeDir::Beneath {

Settings settings;

namespace {

// Set once the kernel has answered that it has no openat2.
bool openat2_missing = false;
// Forgets the answer, so that the next open probes the kernel again.
ProcessStateRegistrar registrar("Tavrin::SafeDir::Beneath openat2 probe", [] { openat2_missing = false; });

int retry_openat(int dirfd, const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::openat(dirfd, path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// openat2 beneath the home; -1 with errno ENOSYS when the kernel has none.
int open_with_openat2(int home, const std::string& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  // Besides EINTR, openat2 may give EAGAIN when a rename or mount elsewhere races with a ".." step
  // and the kernel cannot vouch for the result; trying again is the expected reaction.
  do fd = ::syscall(SYS_openat2, home, relative.c_str(), &how, sizeof how);
  while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  return static_cast<int>(fd);
}

// Opens every component with O_NOFOLLOW from the home's descriptor; ".." steps back along the
// descriptors already opened and never above the home.
int open_by_walk(int home, const std::string& relative, int flags, mode_t mode) {
  // For "a/../b" the walk opens a, drops it again and opens b from the home; for "../b" the stack
  // is empty at the first step, so it fails with EXDEV.
  std::vector<std::string> parts = detail::components(relative);
  std::vector<Handle> stack;
  auto current = [&] { return stack.empty() ? home : stack.back().fd(); };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (stack.empty()) {
        errno = EXDEV;
        return -1;
      }
      // Going back to the descriptor held before, instead of opening "..", keeps the walk in place
      // even when the folder has been moved elsewhere meanwhile.
      stack.pop_back();
      continue;
    }
    // Only the last component gets the caller's flags and mode. The folders before it are opened
    // with O_PATH, which needs no read permission on them.
    if (i + 1 == parts.size()) return retry_openat(current(), part.c_str(), flags | O_NOFOLLOW, mode);
    int fd = retry_openat(current(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    stack.emplace_back(fd, part);
  }
  // The path ends in the home itself or in a directory reached by "." or "..".
  return retry_openat(current(), ".", flags | O_NOFOLLOW, mode);
}

// The folder `path`, walked as FileUtils::Folder walks a path (name by name, a link followed
// only when root or the effective user made it), the last name included.
int open_by_trusted_walk(std::string_view path) {
  std::optional<FileUtils::Folder::Place> place = FileUtils::Folder::open_parent(path, true);
  if (!place) return -1;
  const int fd =
      retry_openat(place->dir.fd(), place->name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  // With O_DIRECTORY and O_NOFOLLOW together the kernel answers ENOTDIR for a link just as for a
  // plain file, so the name is examined once more to tell them apart.
  struct stat st {};
  // A last name still a link is one the walk may not follow.
  if (fd < 0 && errno == ENOTDIR &&
      ::fstatat(place->dir.fd(), place->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    errno = ELOOP;
  return fd;
}

}  // namespace

bool relative_to_home(std::string_view path, std::string_view abshomedir, std::string& relative) {
  if (detail::has_nul(path) || !_path_is_within_homedir(path, abshomedir)) return false;
  // Trailing separators of the home do not count: with home "/home/u/" and path "/home/u/a//b" the
  // cut falls after "u", and the leading separators then go, leaving "a//b".
  std::string_view rest = path.substr(abshomedir.find_last_not_of('/') + 1);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  relative = rest.empty() ? std::string(".") : std::string(rest);
  return true;
}

namespace {

int open_at(int base, const std::string& relative, int flags, mode_t mode) {
  flags |= O_CLOEXEC;
  if (settings.use_openat2 && !openat2_missing) {
    int fd = open_with_openat2(base, relative, flags, mode);
    // Only ENOSYS leads to the walk. Any other error is the final answer, so a path refused by
    // openat2 is not tried a second way.
    if (fd >= 0 || errno != ENOSYS) return fd;
    openat2_missing = true;
  }
  return open_by_walk(base, relative, flags, mode);
}

// The home's descriptor and the path relative to it; a closed handle (errno set) when the path
// is not at or below the home.
Handle open_home(std::string_view path, std::string_view abshomedir, std::string& relative) {
  std::string abshome = Home::abshomedir_or_context(abshomedir);
  if (!relative_to_home(path, abshome, relative)) {
    errno = detail::has_nul(path) ? EINVAL : EXDEV;
    return Handle();
  }
  // The home's own path is opened with its links followed; the rule against links starts below
  // this descriptor.
  return Handle(retry_openat(AT_FDCWD, abshome.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0), abshome);
}

}  // namespace

Handle open_beneath_no_exceptions(std::string_view path, int flags, mode_t mode,
                                  std::string_view abshomedir) {
  std::string relative;
  Handle home = open_home(path, abshomedir, relative);
  if (!home.is_open()) return Handle();
  return Handle(open_at(home.fd(), relative, flags, mode), std::string(path));
}

Handle open_regular_no_exceptions(std::string_view path, int flags, bool* not_regular) {
  if (not_regular) *not_regular = false;
  // O_NOCTTY keeps a terminal device from becoming the process's controlling terminal before the
  // check below can refuse it.
  Handle fh = open_beneath_no_exceptions(path, flags | O_NONBLOCK | O_NOCTTY);
  if (!fh.is_open()) return fh;
  if (int err = LoadFile::AccountFile::check_regular(fh.fd())) {
    if (not_regular) *not_regular = true;
    fh.close();
    // Set after the close, which could itself change errno.
    errno = err;
    return Handle();
  }
  return fh;
}

Handle open_at_no_exceptions(int base, std::string_view relative, int flags, mode_t mode) {
  // An empty path has to be refused here, because the walk would find no components in it and open
  // the base itself.
  if (detail::has_nul(relative) || relative.empty()) {
    errno = EINVAL;
    return Handle();
  }
  return Handle(open_at(base, std::string(relative), flags, mode), std::string(relative));
}

Handle make_folder_no_exceptions(std::string_view path, mode_t mode, std::string_view abshomedir,
                                 int* created) {
  std::string relative;
  Handle current = open_home(path, abshomedir, relative);
  if (!current.is_open()) return Handle();
  for (const std::string& part : detail::components(relative)) {
    if (part == ".") continue;
    if (part == "..") {
      errno = EXDEV;
      return Handle();
    }
    int fd = retry_openat(current.fd(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENOENT) {
      if (::mkdirat(current.fd(), part.c_str(), mode) == 0) {
        if (created) ++*created;
      } else if (errno != EEXIST) {
        // EEXIST means that someone else made the entry between the open and the mkdirat. It is
        // not counted as created, and the second open still refuses it if it is a link or a file.
        return Handle();
      }
      fd = retry_openat(current.fd(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    }
    if (fd < 0) return Handle();
    current = Handle(fd, part);
  }
  // The O_PATH descriptor of the walk cannot be read from, so the same folder is opened again
  // through its own "." and not by name.
  return Handle(retry_openat(current.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0), std::string(path));
}

Handle own_folder_no_exceptions(int parent, std::string_view name_in, mode_t mode) {
  const std::string name(name_in);
  // The name must be a single component, since O_NOFOLLOW guards only the last one and a link
  // earlier in a longer path would be followed.
  if (name.empty() || detail::has_nul(name) || name.find('/') != std::string::npos || name == "." ||
      name == "..") {
    errno = EINVAL;
    return Handle();
  }
  if (::mkdirat(parent, name.c_str(), mode) == 0) {
    // Exactly the mode asked for, whatever the umask.
    ErrnoGuard keep;
    Handle made(retry_openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0), name);
    if (made.is_open()) ::fchmod(made.fd(), mode);
  } else if (errno != EEXIST) {
    return Handle();
  }
  Handle folder(retry_openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0), name);
  if (!folder.is_open()) return Handle();
  struct stat st {};
  // The owner is read from the open descriptor, so the answer holds for the folder that is
  // returned, even if the name is given to another one meanwhile.
  if (::fstat(folder.fd(), &st) != 0) return Handle();
  if (st.st_uid != ::geteuid()) {
    errno = EPERM;
    return Handle();
  }
  return folder;
}

Handle open_folder_no_exceptions(std::string_view path, std::string_view abshomedir) {
  if (detail::has_nul(path) || path.empty()) {
    errno = path.empty() ? ENOENT : EINVAL;
    return Handle();
  }
  if (_path_is_within_homedir(path, Home::abshomedir_or_context(abshomedir)))
    return open_beneath_no_exceptions(path, O_PATH | O_DIRECTORY, 0, abshomedir);
  return Handle(open_by_trusted_walk(path), std::string(path));
}

Handle open_beneath(std::string_view path, int flags, mode_t mode, std::string_view abshomedir) {
  ErrnoGuard keep;
  Handle fh = open_beneath_no_exceptions(path, flags, mode, abshomedir);
  if (fh.is_open()) return fh;
  // Copied at once, because building the fields allocates memory and may change errno.
  int err = errno;
  Map fields{{"path", Value(std::string(path))}, {"error", Value(err)}};
  if (err == ENOENT) throw_exception<Exceptions::IO::FileNotFound>(std::move(fields));
  throw_exception<Exceptions::IO::FileOpenError>(std::move(fields));
}

}  // namespace Tavrin::SafeDir::Beneath
