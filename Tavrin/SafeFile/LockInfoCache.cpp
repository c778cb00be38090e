/*
 * Opens, checks and parses a lock file on a cache miss, and stores the result under its inode and
 * modification time. Failed, mismatched and empty reads are not stored, so a later call with the
 * same identity goes to the disk again.
 */
#include "Tavrin/SafeFile/LockInfoCache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/SafeFileLock.hpp"

namespace Tavrin::SafeFile {

std::optional<LockInfoCache::Info> LockInfoCache::get(ino_t ino, const timespec& mtime) {
  ErrnoGuard keep;
  auto key = std::make_pair(ino, std::make_pair(mtime.tv_sec, mtime.tv_nsec));
  if (auto it = seen_.find(key); it != seen_.end()) return it->second;
  // O_NONBLOCK keeps this open from hanging when the path is a FIFO without a writer.
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  Handle fh(fd, path_);
  struct stat st {};
  // What was read must be the file the caller observed, not a newer one at the same path.
  if (::fstat(fd, &st) != 0 || st.st_ino != ino || st.st_mtim.tv_sec != mtime.tv_sec ||
      st.st_mtim.tv_nsec != mtime.tv_nsec)
    return std::nullopt;
  // Caps the read: bytes beyond MAX_LOCKFILE_SIZE never reach the parser.
  std::string buf(SafeFileLock::MAX_LOCKFILE_SIZE, '\0');
  std::size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return std::nullopt;
  buf.resize(got);
  auto c = SafeFileLock::parse_lock_contents(buf);
  Info info{c.pid, c.name, c.rest};
  seen_[key] = info;
  return info;
}

}  // namespace Tavrin::SafeFile
