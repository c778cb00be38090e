// The dot-lock protocol: lock file names, temporary lock files, installation, waiting, stale-lock
// takeover, release, and the kernel lock taken after opening.
#include "Tavrin/SafeFile.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/FileUtils/Folder.hpp"
#include "Tavrin/Hash.hpp"
#include "Tavrin/Inotify.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeFile/LockInfoCache.hpp"
#include "Tavrin/SafeFile/LockWatcher.hpp"
#include "Tavrin/SafeFile/Util.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/TimeHiRes.hpp"

TAVRIN_EXCEPTION_TYPE_DEFINE(::Tavrin::Exceptions::IO::FileCreateError)

namespace Tavrin {

namespace SafeFile {

Settings settings;

namespace {

using detail::log_info;
using detail::log_warn;

struct Registration {
  Registration() {
    Exception::register_type<Exceptions::IO::FileCreateError>([](const Exception& e) {
      return std::pair<std::string, List>(
          "The system failed to create the file “[_1]” because of an error: [_2]",
          {e.get("path"), Value(errno_text(e.error_number()))});
    });
  }
} registration;

// 0 until first use, then 1 when the flag file exists, else -1.
int verbose = 0;
ProcessStateRegistrar verbose_reset("Tavrin::SafeFile verbose", [] { verbose = 0; });

std::string verbose_flag_file() {
  return Paths::rooted("/var/tavrin/safefile_verbose");
}

void init_verbose() {
  if (verbose != 0) return;
  ErrnoGuard keep;
  verbose = ::access(verbose_flag_file().c_str(), F_OK) == 0 ? 1 : -1;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string own_pid() {
  return std::to_string(seams.getpid());
}

[[noreturn]] void raise_timeout(const std::string& path, long seconds) {
  throw_exception<Exceptions::Timeout>(
      "The system failed to lock the file “[_1]” after waiting [_2] seconds for another process.",
      {Value(path), Value(static_cast<long long>(seconds))},
      Map{{"path", Value(path)}, {"timeout", Value(static_cast<long long>(seconds))}});
}

// --- temporary lock files ---------------------------------------------------------------------

struct TempLock {
  int status = 0;  // 1 created, -1 skip (no permission), 0 failed
  int err = 0;
  std::string path;
  Handle fh;
};

// Writes the lock contents under a temporary name first, so that the later link puts a file at the
// lock path that has already been filled in. O_EXCL makes the open fail on a name that exists
// instead of reusing another process's file.
TempLock _write_temp_lock_file(const std::string& lock_path) {
  TempLock t;
  t.path = detail::temp_name_for(lock_path);
  int fd = ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    t.err = errno;
    if (t.err == EPERM || t.err == EACCES) {
      ErrnoGuard keep;
      std::string dir = detail::dir_of(lock_path);
      // EPERM or EACCES alone does not lead to a skip: the directory itself must turn out to be
      // unwritable. AT_EACCESS asks with the effective ids, which matters when the real user
      // differs.
      if (::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0) {
        if (settings._SKIP_DOTLOCK_WHEN_NO_PERMS) {
          t.status = -1;
          return t;
        }
        log_warn("Failed to create the temporary lock file “" + t.path + "”: the directory “" + dir +
                 "” is not writable (" + errno_name(t.err) + ").");
      }
    }
    errno = t.err;
    return t;
  }
  t.fh = Handle(fd, t.path);
  SafeFileLock::write_lock_contents(t.fh, t.path);
  t.status = 1;
  return t;
}

// 1 when the lock path now is a link to the temporary file, 0 when somebody holds it.
int _try_to_install_lockfile(const std::string& temp, const std::string& lock_path) {
  ErrnoGuard keep;
  // link() creates the name or fails with EEXIST in one step, so of several processes trying at
  // once at most one gets the lock path. The temporary name stays and is then a second name of the
  // same inode.
  if (::link(temp.c_str(), lock_path.c_str()) == 0) return 1;
  int err = errno;
  if (err == EEXIST) return 0;
  throw_exception<Exceptions::IO::LinkError>(
      Map{{"source", Value(temp)}, {"destination", Value(lock_path)}, {"error", Value(err)}});
}

// --- the change watch -------------------------------------------------------------------------

struct Watch {
  std::unique_ptr<Inotify> notifier;
  int status = -1;  // 0 watching, 2 the lock file vanished, -1 no watch
};

Watch _generate_inotify_for_lock_file(const std::string& lock_path) {
  Watch w;
  try {
    auto n = std::make_unique<Inotify>(std::vector<std::string>{"nonblock"});
    // Unlinking the lock path changes the link count (attrib) of the inode, also while the
    // holder's temporary name keeps it alive; rename over it does the same.
    n->add(lock_path, {"attrib", "delete_self", "move_self", "modify"});
    w.notifier = std::move(n);
    w.status = 0;
  } catch (const Exceptions::SystemCall& e) {
    // A vanished lock file is an expected answer, reported as status 2 so that the waiter tries to
    // install at once. EACCES passes without a warning and leaves no notifier, so the waiter falls
    // back to timed checks.
    int err = e.error_number();
    if (err == ENOENT) {
      w.status = 2;
    } else if (err != EACCES) {
      log_warn("Failed to watch the lock file “" + lock_path + "”: " + e.to_string());
    }
  } catch (const std::exception& e) {
    log_warn("Failed to watch the lock file “" + lock_path + "”: " + get_string(e));
  }
  return w;
}

unsigned long change_wakeups = 0;

// Waits until the descriptor is readable or the check interval passes; true when readable.
bool wait_for_change(int fd) {
  double secs = settings.TIME_BETWEEN_DOTLOCK_CHECKS;
  if (fd < 0) {
    TimeHiRes::sleep(secs);
    return false;
  }
  pollfd p{fd, POLLIN, 0};
  // Rounded up, because 0.0004 seconds would otherwise become 0 ms and poll would return at once,
  // turning the caller's loop into a busy one.
  int ms = static_cast<int>(std::ceil(secs * 1000));
  int r = ::poll(&p, 1, ms);
  if (r < 0) {
    if (errno == EINTR) return false;
    throw_raw<Exceptions::Generic>("Waiting for the lock file failed: " + errno_text(errno),
                                   Map{{"error", Value(errno)}});
  }
  if (r > 0) ++change_wakeups;
  return r > 0;
}

// --- one wait ---------------------------------------------------------------------------------

struct WaitResult {
  enum class Kind { Success, Skip, Fail, DoubleLock };
  Kind kind = Kind::Fail;
  int err = 0;
};

WaitResult success() {
  return {WaitResult::Kind::Success, 0};
}

// One attempt at the lock. Skip and Fail come only from creating the temporary file; after that
// the loop goes through budget check, holder check, install attempt and wait until the lock is
// won, turns out to be held by this process, or an exception such as the timeout ends it.
WaitResult _lock_wait(const std::string& path, SafeFileLock& lock, const std::string& lock_path) {
  TempLock t = _write_temp_lock_file(lock_path);
  if (t.status == -1) return {WaitResult::Kind::Skip, t.err};
  if (t.status == 0) return {WaitResult::Kind::Fail, t.err};
  const std::string temp = t.path;
  // Handed over before the first install attempt: from here the lock object owns the open file and
  // the remover of its temporary name, whichever way this function is left.
  lock.set_filehandle_and_unlinker_after_lock(std::move(t.fh), std::make_unique<_temp>(temp));
  if (_try_to_install_lockfile(temp, lock_path)) return success();

  detail::ProgramNameGuard shown(detail::base_of(detail::program_name()) + " - lock wait" +
                                 (verbose == 1 ? " " + path : std::string()));
  LockWatcher watcher(lock_path);
  LockInfoCache info_cache(lock_path);
  const long budget = _calculate_waittime_for_file(path);
  const time_t start = now();
  const std::string me = own_pid();

  std::unique_ptr<Inotify> watch;
  ino_t watch_ino = 0;
  timespec watch_mtime{};

  auto take_over = [&] {
    // Only the lock file last seen by the watcher may be replaced; if the path holds a different
    // inode or mtime by now, nothing is cleaned up and the answer is false. The clean-up has to
    // wait for success, since until then the temporary names may belong to a live holder.
    if (!_overwrite_lockfile_if_inode_mtime_matches(temp, lock_path, watcher.inode(), watcher.mtime_ts()))
      return false;
    // A holder that was killed left its temporary lock file, and perhaps the new file of a save
    // by replacement, under their temporary names: the taker clears them away.
    detail::remove_stale_temp_names(lock_path, true);
    detail::remove_stale_temp_names(path, false);
    return true;
  };

  for (;;) {
    long waited = static_cast<long>(now() - start);
    // Strictly greater: a budget of 30 ends once 31 whole seconds are counted from the start of
    // this wait.
    if (waited > budget) {
      // Past the budget even a living holder can lose its lock file, so the file itself is probed
      // first: a kernel lock on it raises the timeout instead of allowing a takeover.
      _die_if_file_is_flocked_cuz_already_waited_a_while(path, waited);
      if (watcher.inode()) {
        log_warn("The lock file “" + lock_path + "” (modified at " + std::to_string(watcher.mtime()) +
                 ") is older than the wait budget of " + std::to_string(budget) + " seconds (" +
                 std::to_string(now() - watcher.mtime()) + " seconds); taking it over.");
      }
      if (take_over()) return success();
      raise_timeout(path, budget);
    }

    if (watcher.inode()) {
      auto info = info_cache.get(watcher.inode(), watcher.mtime_ts());
      if (!info) {
        off_t size_before = watcher.size();
        watcher.reload_from_disk();
        // The size must be 0 both before and after the reload, so a lock file that was still empty
        // when first seen but has been filled since is not taken.
        if (watcher.inode() && size_before == 0 && watcher.size() == 0) {
          log_warn("Process " + me + " (euid " + std::to_string(seams.geteuid()) + ") found the lock file “" +
                   lock_path + "” (owner " + std::to_string(watcher.uid()) + ", modified at " +
                   std::to_string(watcher.mtime()) + ") empty twice; taking it over.");
          if (take_over()) return success();
        }
        // An unreadable lock file is waited on like any other, never polled in a tight loop.
      } else if (info->pid == me) {
        if (SafeFileLock::is_held_by_this_process(watcher.dev(), watcher.inode())) {
          watcher.reload_from_disk();
          log_warn("Process " + me + " already holds the lock file “" + lock_path + "” (pid " + info->pid +
                   ", " + info->rest + ", " + info->name + ", inode " + std::to_string(watcher.inode()) +
                   ", mtime " + std::to_string(watcher.mtime()) + "); refusing to wait for itself.");
          return {WaitResult::Kind::DoubleLock, 0};
        }
        // Our process id, but no lock of ours: left behind by an earlier process with this id.
        if (take_over()) {
          log_warn("Process " + me + " took over the lock file “" + lock_path +
                   "” left behind by an earlier process with the same process id.");
          return success();
        }
        watcher.reload_from_disk();
        continue;
      } else if (!_pid_is_alive(info->pid)) {
        if (take_over()) {
          log_warn("Process " + me + " at " + std::to_string(now()) + " (euid " +
                   std::to_string(seams.geteuid()) + ") took over the lock file “" + lock_path + "” of “" +
                   info->name + "” (owner " + std::to_string(watcher.uid()) + ", pid " +
                   (info->pid.empty() ? "none" : info->pid) + ", modified at " +
                   std::to_string(watcher.mtime()) + "): the process is gone.");
          return success();
        }
        watcher.reload_from_disk();
        if (watcher.changed()) continue;
      } else if (verbose == 1) {
        log_info("Process " + me + " waits for “" + path + "”, locked by “" + info->name + "” (pid " +
                 info->pid + ").");
      }
    }

    if (_try_to_install_lockfile(temp, lock_path)) return success();

    watcher.reload_from_disk();
    // A watch stays with the inode it was added for, not with the path. Once another lock file
    // sits at the path the old watch says nothing about it, so a difference in inode or mtime
    // leads to a new one.
    if (!watch || !watch_ino || !watcher.inode() || watcher.inode() != watch_ino ||
        !same_time(watcher.mtime_ts(), watch_mtime)) {
      watch.reset();
      bool vanished = false;
      for (int tries = 0; tries < 10; ++tries) {
        Watch w = _generate_inotify_for_lock_file(lock_path);
        // Looking again after the watch is in place closes the gap in which a change would go
        // unreported. A lock file that changed meanwhile gets a new watch, up to ten times; if it
        // never settles, `watch` stays empty and this round ends in a timed sleep.
        watcher.reload_from_disk();
        if (w.status == 2 || !watcher.inode()) {
          vanished = true;
          break;
        }
        if (!w.notifier) break;
        if (watcher.changed()) continue;
        watch = std::move(w.notifier);
        watch_ino = watcher.inode();
        watch_mtime = watcher.mtime_ts();
        break;
      }
      // The lock was released while the watch was being set up: try again at once.
      if (vanished && _try_to_install_lockfile(temp, lock_path)) return success();
    }

    if (wait_for_change(watch ? watch->fileno() : -1)) {
      if (_try_to_install_lockfile(temp, lock_path)) return success();
      watcher.reload_from_disk();
      // `watch` is set here, as a true result needs a real descriptor. Unread events would keep
      // that descriptor readable and make the next wait return at once.
      watch->poll();
    }
  }
}

}  // namespace

unsigned long _change_wakeups() {
  return change_wakeups;
}

// --- names, budgets, liveness -------------------------------------------------------------------

std::string _calculate_lockfile(std::string_view path) {
  // Processes that lock the same file must reach the same lock path, so it follows from the path
  // text alone. Leading "<" and ">" are stripped and the name ends at the next newline: "<<a/b\nc"
  // gives "a/b" plus the suffix.
  std::string name(path);
  if (name.find_first_of("<>\n") != std::string::npos) {
    auto start = name.find_first_not_of("<>");
    name = start == std::string::npos ? std::string() : name.substr(start);
    auto nl = name.find('\n');
    if (nl != std::string::npos) name.resize(nl);
  }
  std::string lock_path = name + LOCK_SUFFIX;
  if (lock_path.size() <= MAX_LOCK_FILE_LENGTH) return lock_path;
  std::string base = detail::base_of(lock_path);
  // The limit concerns the last component: a long directory part alone does not lead to hashing.
  // Only the base name is replaced by its hash, so the lock stays in the same folder.
  if (base.size() <= MAX_LOCK_FILE_LENGTH) return lock_path;
  std::string hashed = Hash::get_fastest_hash(base) + LOCK_SUFFIX;
  if (lock_path.find('/') == std::string::npos) return hashed;
  std::string dir = detail::dir_of(lock_path);
  return (dir == "/" ? std::string() : dir) + "/" + hashed;
}

int _calculate_waittime_for_file(const std::string& path) {
  // The budget is counted in whole seconds: a fraction is rounded up, so that a wait of half a
  // second still waits instead of timing out at once.
  if (settings.LOCK_WAIT_TIME != 0) return static_cast<int>(std::ceil(settings.LOCK_WAIT_TIME));
  ErrnoGuard keep;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return MIN_LOCK_WAIT_TIME;
  // One second for each 10000 bytes before the limits apply: 5000000 bytes give 500, and an empty
  // file gives 0 and so the minimum.
  long long budget = static_cast<long long>(st.st_size) / 10000;
  if (budget < MIN_LOCK_WAIT_TIME) budget = MIN_LOCK_WAIT_TIME;
  if (budget > MAX_LOCK_WAIT_TIME) budget = MAX_LOCK_WAIT_TIME;
  return static_cast<int>(budget);
}

bool _is_valid_pid(std::string_view pid) {
  return !pid.empty() && pid.find_first_not_of("0123456789") == std::string_view::npos;
}

// Signal 0 sends nothing and only tests whether the process can be signalled. EPERM means it
// exists under another user, and /proc must then confirm it. Text that is no process id, the empty
// text included, counts as dead, which lets a waiter take the lock over.
bool _pid_is_alive(std::string_view pid) {
  ErrnoGuard keep;
  // At most nine digits keep the value within both long and pid_t: 999999999 fits into 32 signed
  // bits, while ten digits might not.
  if (!_is_valid_pid(pid) || pid.size() > 9) return false;
  long n = std::stol(std::string(pid));
  // kill(0, ...) would signal our own process group: no process has id 0.
  if (n <= 0) return false;
  if (::kill(static_cast<pid_t>(n), 0) == 0) return true;
  if (errno != EPERM) return false;
  struct stat st {};
  return ::stat(("/proc/" + std::string(pid)).c_str(), &st) == 0;
}

// --- takeover -------------------------------------------------------------------------------------

int _overwrite_lockfile_if_inode_mtime_matches(const std::string& temp, const std::string& lock_path,
                                               ino_t ino, const timespec& mtime) {
  ErrnoGuard keep;
  // Takers of one lock serialise on a kernel lock of the lock file's directory, held only for
  // the check and the rename: a second taker then sees the new lock file and leaves it alone.
  std::string dir = detail::dir_of(lock_path);
  Handle guard(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir);
  if (!guard.is_open()) {
    // A directory we may not read: the observed lock file itself serves as the guard.
    guard = Handle(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), lock_path);
    if (!guard.is_open() && errno != ENOENT) return 0;
  }
  if (guard.is_open()) {
    int r;
    do {
      r = ::flock(guard.fd(), LOCK_EX);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return 0;
  }
  struct stat st {};
  if (::stat(lock_path.c_str(), &st) != 0) {
    int err = errno;
    if (err != ENOENT)
      throw_raw<Exceptions::Generic>(
          "The system failed to examine the lock file “" + lock_path + "”: " + errno_text(err),
          Map{{"error", Value(err)}});
    // The lock file is gone: install exclusively, since another process may be installing too.
    return _try_to_install_lockfile(temp, lock_path);
  }
  // An inode number can be reused by a newer lock file, so the mtime must match to the nanosecond
  // too. On a mismatch the lock file is no longer the one observed and stays.
  if (st.st_ino != ino || !same_time(st.st_mtim, mtime)) return 0;
  // rename swaps the new lock file in with no moment at which the path is free for others, and
  // unlike link it leaves no temporary name behind.
  if (::rename(temp.c_str(), lock_path.c_str()) != 0) {
    int err = errno;
    throw_exception<Exceptions::IO::RenameError>(
        Map{{"source", Value(temp)}, {"destination", Value(lock_path)}, {"error", Value(err)}});
  }
  return 1;
}

// Tests the file itself with a non-blocking kernel lock and gives it back at once. A file that
// cannot be opened, for example a missing one or a symbolic link, returns silently, so the caller
// goes on with its takeover.
void _die_if_file_is_flocked_cuz_already_waited_a_while(const std::string& path, long waited) {
  ErrnoGuard keep;
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  // A file we may not write can still carry a holder's lock: probe it read-only then.
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  Handle fh(fd, path);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (::flock(fd, LOCK_UN) != 0)
      throw_raw<Exceptions::Generic>("The system failed to unlock “" + path + "”: " + errno_text(errno),
                                     Map{{"error", Value(errno)}});
    return;
  }
  int err = errno;
  if (err == EWOULDBLOCK) raise_timeout(path, waited);
  throw_exception<Exceptions::IO::FlockError>(
      Map{{"path", Value(path)}, {"error", Value(err)}, {"operation", Value(LOCK_EX | LOCK_NB)}});
}

// --- acquiring and releasing ----------------------------------------------------------------------

SafelockResult _safelock(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    log_warn("safelock: refused to lock the file name “" + path + "”.");
    return {SafelockResult::Kind::Refused, nullptr};
  }
  init_verbose();
  std::string lock_path = _calculate_lockfile(path);
  SafeFileLockPtr lock = SafeFileLock::new_before_lock(lock_path, path);
  WaitResult r;
  int last_err = 0;
  int attempts = 0;
  while (++attempts < MAX_LOCK_CREATE_ATTEMPTS) {
    r = _lock_wait(path, *lock, lock_path);
    if (r.kind == WaitResult::Kind::Success || r.kind == WaitResult::Kind::Skip) break;
    last_err = r.err;
    if (r.kind == WaitResult::Kind::DoubleLock) return {SafelockResult::Kind::DoubleLock, nullptr};
  }
  if (r.kind == WaitResult::Kind::Skip) return {SafelockResult::Kind::Skipped, nullptr};
  if (r.kind == WaitResult::Kind::Success) return {SafelockResult::Kind::Locked, lock};
  log_warn("Failed to create the lock file “" + lock_path + "” after " + std::to_string(attempts) +
           " attempts.");
  throw_exception<Exceptions::IO::FileCreateError>(
      Map{{"path", Value(lock_path)}, {"error", Value(last_err)}});
}

// The reason for a null result is lost here: refused, skipped and already held by this process all
// come back as null, while timeouts and a lock file that cannot be created throw.
SafeFileLockPtr safelock(const std::string& path) {
  return _safelock(path).lock;
}

// For root the setting is switched off, so an unwritable directory is an error there; for any
// other effective user it yields a null lock.
SafeFileLockPtr safelock_skip_dotlock_if_not_root(const std::string& path) {
  Local skip(settings._SKIP_DOTLOCK_WHEN_NO_PERMS, seams.geteuid() != 0);
  return safelock(path);
}

bool safeunlock(const SafeFileLockPtr& lock) {
  return safeunlock_at(AT_FDCWD, lock);
}

// Removes the lock file only when it is recognized as this lock: inode and mtime must match, or
// else the contents must name this process. From the lookup of the lock file on, the lock is
// closed on every way out, also when false is returned.
bool safeunlock_at(int dirfd, const SafeFileLockPtr& lock) {
  if (!lock) {
    log_warn("safeunlock: no lock was given.");
    return false;
  }
  ErrnoGuard keep;
  // A lock whose handle is closed was released already.
  if (lock->has_filehandle() && !lock->get_filehandle().is_open()) return true;
  const std::string& lock_path = lock->get_path();
  // In a folder, its entry; the path text stays for the messages.
  const std::string name = dirfd == AT_FDCWD ? lock_path : detail::base_of(lock_path);
  // The contents are fetched by path, so a lock in an open folder is addressed through its
  // descriptor: for descriptor 7 and the entry x the path ends in "/7/x".
  const std::string readable =
      dirfd == AT_FDCWD ? lock_path
                        : Paths::kernel("/proc/self/fd") + "/" + std::to_string(dirfd) + "/" + name;
  struct stat st {};
  // The temporary name of the lock file, which its remover would look for by path, goes too.
  if (dirfd != AT_FDCWD && lock->has_filehandle() && ::fstat(lock->get_filehandle().fd(), &st) == 0) {
    const std::string temp = detail::base_of(lock->get_filehandle().path());
    if (FileUtils::Folder::holds_inode(dirfd, temp, st.st_ino)) ::unlinkat(dirfd, temp.c_str(), 0);
  }
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    log_warn("safeunlock: the lock file of “" +
             (lock->has_protected_path() ? lock->get_path_to_file_being_locked() : lock_path) +
             "” is missing.");
    lock->close();
    return false;
  }
  // An inode of 0 never matches, so a lock without a recorded one is settled by the process id
  // below.
  if (lock->get_inode() && lock->get_inode() == st.st_ino && same_time(lock->get_mtime_ts(), st.st_mtim)) {
    if (::unlinkat(dirfd, name.c_str(), 0) != 0) {
      log_warn("safeunlock: failed to remove “" + lock_path + "” (euid " + std::to_string(seams.geteuid()) +
               ", egid " + std::to_string(seams.getegid()) + "): " + errno_text(errno));
      lock->close();
      return false;
    }
    return lock->close().value_or(false);
  }
  lock->close();
  std::optional<SafeFileLock::Contents> c;
  try {
    c = SafeFileLock::fetch_lock_contents_if_exists(readable);
  } catch (const std::exception& e) {
    log_warn("safeunlock: " + get_string(e));
    return false;
  }
  // Reached when inode or mtime differ, as after a change of the file's times; the process id in
  // the contents then still marks the lock as this process's own.
  if (c && c->pid == own_pid()) {
    ::unlinkat(dirfd, name.c_str(), 0);
    return true;
  }
  log_warn("safeunlock: process " + own_pid() + " did not remove “" + lock_path + "”: it belongs to pid " +
           (c ? c->pid + " (" + c->name + ")" : std::string("none")) + " with inode " +
           std::to_string(st.st_ino) + " and mtime " + std::to_string(st.st_mtime) + ", not to " + own_pid() +
           " (" + detail::program_name() + ") with inode " + std::to_string(lock->get_inode()) +
           " and mtime " + std::to_string(lock->get_mtime()) + ".");
  return false;
}

bool safeunlock(const std::string& lock_path) {
  if (lock_path.empty()) {
    log_warn("safeunlock: no lock was given.");
    return false;
  }
  if (lock_path == "1") return true;
  SafeFileLockPtr lock;
  try {
    lock = SafeFileLock::create(lock_path, Handle(), std::nullopt);
  } catch (const std::exception& e) {
    log_warn("safeunlock: " + get_string(e));
    return false;
  }
  return safeunlock(lock);
}

bool safeunlock(const LockResult& lock) {
  if (lock.is_skip()) return true;
  return safeunlock(lock.lock());
}

// A lock file left by a dead process, or one without a valid process id, counts as not locked.
// Only the lock file is consulted; a kernel lock on the file itself goes unnoticed.
int is_locked(const std::string& path) {
  auto c = SafeFileLock::fetch_lock_contents_if_exists(_calculate_lockfile(path));
  return c && _is_valid_pid(c->pid) && _pid_is_alive(c->pid) ? 1 : 0;
}

// --- the kernel lock ------------------------------------------------------------------------------

int _is_write_open_mode(std::string_view mode) {
  // Text made of digits is taken as numeric open flags, anything else as a mode string in which
  // ">" or "+" means writing: "<" gives 0, ">>" and "+<" give 1.
  if (mode.find_first_not_of("0123456789") != std::string_view::npos)
    return !mode.empty() && mode.find_first_of(">+") != std::string_view::npos ? 1 : 0;
  if (mode.empty()) return 0;
  // Cut to nine digits, so that stoi cannot overflow an int.
  return _is_write_open_mode(std::stoi(std::string(mode.substr(0, 9))));
}

int _is_write_open_mode(int flags) {
  return flags != 0 && (flags & (O_WRONLY | O_RDWR)) ? 1 : 0;
}

namespace {
// Returns the failure as an exception object, and null on success. The lock is asked for without
// blocking and retried, because a blocking flock could not keep to the longest wait.
ExceptionPtr do_flock(int fd, bool write, const std::string& path) {
  ErrnoGuard keep;
  const int op = (write ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const double max_wait = settings.MAX_FLOCK_WAIT;
  const bool whole = max_wait == std::floor(max_wait);
  // A limit in whole seconds is measured with the whole-second clock, one with a fraction with the
  // finer clock: whole-second differences of 0 and 1 could not measure a limit of 0.5.
  auto clock = [whole] { return whole ? static_cast<double>(now()) : TimeHiRes::time(); };
  std::optional<double> start;
  for (;;) {
    if (::flock(fd, op) == 0) return nullptr;
    int err = errno;
    if (err != EINTR && err != EWOULDBLOCK) {
      return create_exception<Exceptions::IO::FlockError>(
          Map{{"path", Value(path)}, {"error", Value(err)}, {"operation", Value(op)}});
    }
    // The clock starts at the first refusal, which is followed by one retry without a pause; a
    // lock that is free at once never reads the clock.
    if (!start) {
      start = clock();
      continue;
    }
    if (clock() - *start > max_wait) {
      return create_exception<Exceptions::Timeout>(
          "The system failed to lock the file “[_1]” after waiting [_2] seconds for another process.",
          {Value(path), Value(max_wait)}, Map{{"path", Value(path)}, {"timeout", Value(max_wait)}});
    }
    TimeHiRes::sleep(settings.TIME_BETWEEN_FLOCK_CHECKS);
  }
}
}  // namespace

ExceptionPtr _do_flock_or_return_exception(int fd, std::string_view mode, const std::string& path) {
  return do_flock(fd, _is_write_open_mode(mode) != 0, path);
}

ExceptionPtr _do_flock_or_return_exception(int fd, int open_flags, const std::string& path) {
  return do_flock(fd, _is_write_open_mode(open_flags) != 0, path);
}

}  // namespace SafeFile
}  // namespace Tavrin
