/*
 * Replaces a locked file's contents by filling a temporary file and renaming it over the name, so
 * whoever opens the path gets the old contents or the new, not a half-written file. The public
 * functions share replace_in, which locks the current handle, creates and locks the temporary
 * file, runs the writer and renames. The returned handle owns the new file, while the current one
 * stays open on the old file, so further work on the path's contents must use the returned handle.
 */
#include "Tavrin/SafeFile/Replace.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/FileUtils/Open.hpp"
#include "Tavrin/SafeFile/Util.hpp"

namespace Tavrin::SafeFile::Replace {

namespace {
constexpr int kMaxAttempts = 100;

// Removes the temporary file unless it was installed.
struct TempGuard {
  int dirfd;
  std::string name;
  bool armed = true;
  ~TempGuard() {
    if (!armed) return;
    ErrnoGuard keep;
    ::unlinkat(dirfd, name.c_str(), 0);
  }
};

// The replacement in dirfd, where the locked file's name is its last name (its whole path with
// AT_FDCWD).
Handle replace_in(int dirfd, Handle& current, const SafeFileLockPtr& lock, const Writer& writer) {
  const bool in_folder = dirfd != AT_FDCWD;
  // LOCK_NB makes this fail at once when another open of the file holds a conflicting lock; a lock
  // already held through this handle is no obstacle.
  if (::flock(current.fd(), LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    throw_raw<Exceptions::Generic>(
        "The system failed to take the exclusive lock that replacing the file's contents requires: " +
            errno_text(err),
        Map{{"error", Value(err)}});
  }
  if (!lock) throw_raw<Exceptions::Generic>("Replacing a file's contents requires its lock object.");
  const std::string path = lock->get_path_to_file_being_locked();
  if (path.empty()) throw_raw<Exceptions::Generic>("The lock object names no file to replace.");
  const std::string name = in_folder ? detail::base_of(path) : path;

  struct stat st {};
  if (::fstat(current.fd(), &st) != 0) {
    int err = errno;
    throw_exception<Exceptions::IO::StatError>(Map{{"path", Value(path)}, {"error", Value(err)}});
  }
  // Drops the file type bits: a mode of 0100640 gives 0640.
  const mode_t perms = st.st_mode & 07777;

  std::string temp;
  int fd = -1;
  int err = 0;
  // Only a name that exists already is retried. Counting from 1 to below 100 gives at most 99
  // tries.
  for (int attempt = 1; attempt < kMaxAttempts && fd < 0; ++attempt) {
    temp = detail::temp_name_for(path);
    fd = FileUtils::Open::sysopenat_with_real_perms(dirfd, in_folder ? detail::base_of(temp) : temp,
                                                    O_WRONLY | O_CREAT | O_EXCL, perms);
    if (fd < 0) {
      err = errno;
      if (err != EEXIST) break;
    }
  }
  if (fd < 0)
    throw_exception<Exceptions::IO::FileCreateError>(Map{{"path", Value(temp)}, {"error", Value(err)}});
  Handle fresh(fd, path);
  // Declared after fresh and so destroyed first: on an early exit the name goes while the
  // descriptor is still open, unless closed explicitly.
  TempGuard guard{dirfd, in_folder ? detail::base_of(temp) : temp};

  // Locked before the rename, so the new file already carries the kernel lock when it appears
  // under the final name.
  int r;
  do {
    r = ::flock(fd, LOCK_EX);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    int e = errno;
    throw_exception<Exceptions::IO::FlockError>(
        Map{{"path", Value(temp)}, {"error", Value(e)}, {"operation", Value(LOCK_EX)}});
  }

  if (!writer(fresh, temp, perms)) {
    fresh.close();
    throw_raw<Exceptions::Generic>("The system failed to write the new contents of “" + path + "”.");
  }
  if (::renameat(dirfd, guard.name.c_str(), dirfd, name.c_str()) != 0) {
    int e = errno;
    fresh.close();
    throw_raw<Exceptions::Generic>(
        "The system failed to rename “" + temp + "” to “" + path + "”: " + errno_text(e),
        Map{{"error", Value(e)}});
  }
  // The temporary name is gone after the rename; a later unlink could hit someone else's file.
  guard.armed = false;
  return fresh;
}

}  // namespace

Handle locked_atomic_replace_contents(Handle& current, const SafeFileLockPtr& lock, const Writer& writer) {
  return replace_in(AT_FDCWD, current, lock, writer);
}

Handle locked_atomic_replace_contents_at(int dirfd, Handle& current, const SafeFileLockPtr& lock,
                                         const Writer& writer) {
  return replace_in(dirfd, current, lock, writer);
}

Handle safe_replace_content(Handle& current, const SafeFileLockPtr& lock,
                            const std::vector<std::string>& contents) {
  ErrnoGuard keep;
  return locked_atomic_replace_contents(current, lock, [&](Handle& fh, const std::string&, mode_t) {
    for (const auto& s : contents) detail::write_all(fh.fd(), s);
    return true;
  });
}

}  // namespace Tavrin::SafeFile::Replace
