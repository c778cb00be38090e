// Tavrin::SafeFile: the dot-lock protocol and the locked opening and closing of shared files.
//
// Every file that several processes may change is protected by a lock file beside it (the
// file's name plus ".lock") holding the holder's process id and program name, plus a kernel
// advisory lock (flock) on the open file. A lock file is written under a unique temporary name
// and installed with link(), which fails when the lock path exists. A waiter sleeps on an inotify
// watch of the lock file (0.3-second timed waits as the fallback) and takes a lock over when its
// holder is dead, when it is empty on two looks, or when the wait budget (which grows with the
// protected file's size) is spent and the protected file carries no kernel lock. A takeover is
// atomic against other takers and only replaces the lock file that was observed. The taker also
// removes the temporary names that a killed holder left beside the lock file and the protected
// file (their names carry the maker's pid and time, checked against the process start time).
//
//   Tavrin::SafeFile::Handle fh;
//   auto lock = Tavrin::SafeFile::safeopen(fh, "+<", path);   // dot lock, open, flock
//   if (!lock) ...;                                            // warned; errno from the open
//   ...
//   Tavrin::SafeFile::safeclose(fh, lock);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/SafeFileLock.hpp"

namespace Tavrin::Exceptions::IO {
// A lock or temporary file that could not be created: fields path, error.
TAVRIN_EXCEPTION_TYPE_DECLARE(FileCreateError, Base, "IO::FileCreateError")
}  // namespace Tavrin::Exceptions::IO

namespace Tavrin::SafeFile {

struct Settings {
  // Fixed wait budget in seconds; when non-zero it replaces the size-based budget.
  double LOCK_WAIT_TIME = 0;
  // Seconds of one timed wait while another process holds the lock file.
  double TIME_BETWEEN_DOTLOCK_CHECKS = 0.3;
  // Seconds the kernel lock is retried, and the pause between attempts.
  double MAX_FLOCK_WAIT = 60;
  double TIME_BETWEEN_FLOCK_CHECKS = 0.05;
  // When true, a process that may not create files in the lock file's directory works without
  // a lock file.
  bool _SKIP_DOTLOCK_WHEN_NO_PERMS = false;
  // When true, a failed open is not warned about.
  bool _SKIP_WARN_ON_OPEN_FAIL = false;
};
extern Settings settings;

constexpr int MAX_LOCK_CREATE_ATTEMPTS = 90;
constexpr std::size_t MAX_LOCK_FILE_LENGTH = 225;
constexpr int MAX_LOCK_WAIT_TIME = 400;
constexpr int MIN_LOCK_WAIT_TIME = 196;
constexpr const char* LOCK_SUFFIX = ".lock";

// What the open functions return and safeclose takes back: a lock object, the skip marker (no
// lock file for lack of permission), or nothing (failure).
class LockResult {
 public:
  LockResult() = default;
  explicit LockResult(SafeFileLockPtr lock) : lock_(std::move(lock)) {}
  static LockResult skip_marker() {
    LockResult r;
    r.skip_ = true;
    return r;
  }
  explicit operator bool() const { return lock_ != nullptr || skip_; }
  bool is_skip() const { return skip_; }
  const SafeFileLockPtr& lock() const { return lock_; }

 private:
  SafeFileLockPtr lock_;
  bool skip_ = false;
};

// --- the dot lock -------------------------------------------------------------------------------

// Takes the lock file of `path`: the lock object, or null when the lock file was skipped, the
// name was refused or this process already holds it (warned). Raises Timeout when the budget is
// spent, IO::FileCreateError when no temporary lock file can be made, IO::LinkError,
// IO::RenameError, IO::FlockError for those failures.
SafeFileLockPtr safelock(const std::string& path);
// safelock with the no-permission skip on for a non-root effective user, off for root.
SafeFileLockPtr safelock_skip_dotlock_if_not_root(const std::string& path);

// Releases a lock: true when released. A lock file that another process took over is left alone.
bool safeunlock(const SafeFileLockPtr& lock);
// The same for a bare lock file path (adopted as a lock without handle); "1" is the skip marker.
bool safeunlock(const std::string& lock_path);
bool safeunlock(const LockResult& lock);
// The same for a lock file in the open folder dirfd, the folder of the protected file: its entry
// there is removed, whatever the path leads to by now.
bool safeunlock_at(int dirfd, const SafeFileLockPtr& lock);

// 1 when the lock file of `path` names a live process, else 0.
int is_locked(const std::string& path);

struct SafelockResult {
  enum class Kind { Locked, Skipped, DoubleLock, Refused };
  Kind kind = Kind::Refused;
  SafeFileLockPtr lock;
};
SafelockResult _safelock(const std::string& path);
// How many waits for a lock in this process a change notification of the lock file ended (tests
// tell a notified waiter from a timed one by it).
unsigned long _change_wakeups();

// The kernel lock taken right after a file is opened under its lock file: exclusive for a writing
// mode, shared otherwise, non-blocking and polled for MAX_FLOCK_WAIT seconds. Null on success,
// else the exception to raise (Timeout or IO::FlockError).
ExceptionPtr _do_flock_or_return_exception(int fd, std::string_view mode, const std::string& path);
ExceptionPtr _do_flock_or_return_exception(int fd, int open_flags, const std::string& path);
// 1 for a writing mode string ("+<", ">"...) or numeric flags with write access, else 0.
int _is_write_open_mode(std::string_view mode);
int _is_write_open_mode(int open_flags);

// The lock file path of a protected file.
std::string _calculate_lockfile(std::string_view path);
// The wait budget in seconds for a protected file.
int _calculate_waittime_for_file(const std::string& path);
// Whether a process id (decimal digits) names a live process.
bool _pid_is_alive(std::string_view pid);
bool _is_valid_pid(std::string_view pid);
// Raises Timeout when the protected file carries another process's kernel lock.
void _die_if_file_is_flocked_cuz_already_waited_a_while(const std::string& path, long waited);
// Installs `temp` at `lock_path` when the lock file there still has the observed identity (or
// is gone): 1 when installed, else 0.
int _overwrite_lockfile_if_inode_mtime_matches(const std::string& temp, const std::string& lock_path,
                                               ino_t ino, const timespec& mtime);

// --- locked open and close ----------------------------------------------------------------------

// Opens `path` with a mode string ("<", ">", ">>", "+<", "+>", "+>>") under the dot lock and
// the kernel lock. Nothing on failure (warned; errno from the open). Raises on lock time-outs
// and lock errors.
LockResult safeopen(Handle& fh, std::string_view mode, const std::string& path);
// The same with one string holding mode prefix and path ("+<file"; a bare path reads).
LockResult safeopen(Handle& fh, std::string_view mode_and_path);
LockResult safeopen_skip_dotlock_if_not_root(Handle& fh, std::string_view mode, const std::string& path);
// The same for a file of the open folder dirfd, as safesysopen_at below (release with safeclose_at).
LockResult safeopen_at(Handle& fh, int dirfd, std::string_view mode, const std::string& path);

// Opens with numeric flags (only read/write access, create, exclusive, append, truncate and
// non-blocking pass) and creation permissions: given permissions are applied exactly, whatever
// the umask; without them 0666 under the umask.
LockResult safesysopen(Handle& fh, const std::string& path, int flags,
                       std::optional<mode_t> perms = std::nullopt);
LockResult safesysopen_no_warn_on_fail(Handle& fh, const std::string& path, int flags,
                                       std::optional<mode_t> perms = std::nullopt);
// The same for a file of the open folder dirfd (opened by the caller's walk, as
// FileUtils::Folder does it): `path` is the file's path text, whose last name is opened relative
// to dirfd and never followed when it is a link. The lock is taken by the path and must then be
// in dirfd: when the folder was renamed or swapped for a link since, nothing is opened (ELOOP).
// Release it with safeclose_at.
LockResult safesysopen_at(Handle& fh, int dirfd, const std::string& path, int flags,
                          std::optional<mode_t> perms = std::nullopt);
LockResult safesysopen_skip_dotlock_if_not_root(Handle& fh, const std::string& path, int flags,
                                                std::optional<mode_t> perms = std::nullopt);

// Reopens an open handle with a new mode while the caller keeps the dot lock; takes the kernel
// lock again. False on an invalid mode or a failed open.
bool safereopen(Handle& fh, std::string_view mode, const std::string& path);
bool safereopen(Handle& fh, std::string_view mode_and_path);

// Runs the callback (both locks still held), releases the kernel lock, closes the handle and
// releases the dot lock: true when closing and releasing succeeded.
bool safeclose(Handle& fh, const LockResult& lock, const std::function<void()>& callback = {});
// The same, releasing the lock file in the open folder dirfd (safeunlock_at).
bool safeclose_at(Handle& fh, int dirfd, const LockResult& lock, const std::function<void()>& callback = {});

// Mode and path from the open arguments; nothing for an unaccepted mode or no path.
std::optional<std::pair<std::string, std::string>> _get_open_args(std::string_view mode,
                                                                  std::string_view path);
// The allowed bits of numeric open flags.
int _sanitize_open_mode(int flags);
// Open flags of an accepted mode string.
std::optional<int> _mode_to_flags(std::string_view mode);

}  // namespace Tavrin::SafeFile
