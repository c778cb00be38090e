// Locked opening and closing: the dot lock, the open, then the kernel lock; and the reverse.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Carp.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/FileUtils/Folder.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/SafeFile.hpp"
#include "Tavrin/SafeFile/Util.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::SafeFile {

namespace {

using detail::log_warn;
using OpenAction = std::function<bool(Handle&, const std::string& mode, const std::string& path)>;

// O_CLOEXEC and O_NOFOLLOW are not in the set because this code adds them itself where they are
// wanted; a caller's other bits are dropped without an error.
constexpr int kAllowedFlags =
    O_RDONLY | O_WRONLY | O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_TRUNC | O_NONBLOCK;

// A NUL inside the path would end it early at c_str(): "a\0b" would open "a", a different file
// from the one named in the lock request.
bool path_is_refused(const std::string& path) {
  return path.empty() || path.find('\0') != std::string::npos;
}

// Opens `name` of dirfd (with AT_FDCWD, `name` is the path) into fh, named `path`.
bool open_into(Handle& fh, int dirfd, const std::string& name, const std::string& path, int flags,
               mode_t perms) {
  int fd;
  do {
    // O_CLOEXEC keeps programs started later from inheriting the descriptor: a kernel lock belongs
    // to the open file description, so an inherited copy would keep it alive after this process
    // closed its own.
    fd = ::openat(dirfd, name.c_str(), flags | O_CLOEXEC, perms);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Assigned only on success, so a failed open leaves the caller's handle as it was, with errno
  // from openat.
  fh = Handle(fd, path);
  return true;
}

bool open_into(Handle& fh, const std::string& path, int flags, mode_t perms) {
  return open_into(fh, AT_FDCWD, path, path, flags, perms);
}

// Opens by mode string (in dirfd, without following a link at the name, unless dirfd is
// AT_FDCWD); a failure is warned about.
bool open_by_mode_in(Handle& fh, int dirfd, const std::string& mode, const std::string& path) {
  // The callers here pass modes that _get_open_args has accepted, so the read-only fallback is
  // only a default.
  int flags = _mode_to_flags(mode).value_or(O_RDONLY);
  if (dirfd == AT_FDCWD ? open_into(fh, path, flags, 0666)
                        : open_into(fh, dirfd, detail::base_of(path), path, flags | O_NOFOLLOW, 0666))
    return true;
  // Logging may change errno, and the callers still need the reason for the failed open.
  ErrnoGuard keep;
  log_warn("Failed to open “" + path + "” with mode “" + mode + "”: " + errno_text(errno));
  return false;
}

bool open_by_mode(Handle& fh, const std::string& mode, const std::string& path) {
  return open_by_mode_in(fh, AT_FDCWD, mode, path);
}

// With a folder (dirfd other than AT_FDCWD), the lock file taken by path must be that folder's:
// when the folder was renamed or swapped for a link since it was opened, nothing is opened.
LockResult _safe_open(Handle& fh, const std::optional<std::string>& mode, const std::string& path,
                      const OpenAction& open_action, const char* caller, int dirfd = AT_FDCWD) {
  // An absent mode is how the public functions pass on that _get_open_args refused their
  // arguments. The test comes before any lock is taken, so there is nothing to release.
  if (!mode || !open_action || path_is_refused(path)) {
    log_warn(std::string(caller) + ": invalid arguments (mode “" + mode.value_or("") + "”, path “" + path +
             "”).");
    return {};
  }
  // The dot lock comes before the open because a mode such as ">" truncates the file in the open
  // itself, before the kernel lock can be taken.
  auto taken = _safelock(path);
  if (taken.kind == SafelockResult::Kind::Refused || taken.kind == SafelockResult::Kind::DoubleLock) {
    log_warn(std::string(caller) + ": failed to lock “" + path + "”: " + errno_text(errno));
    return {};
  }
  // A skipped dot lock is not a failure: the marker takes the lock's place, and the open and the
  // kernel lock still go ahead.
  LockResult result =
      taken.kind == SafelockResult::Kind::Skipped ? LockResult::skip_marker() : LockResult(taken.lock);
  if (dirfd != AT_FDCWD && result.lock() &&
      !FileUtils::Folder::holds_inode(dirfd, detail::base_of(result.lock()->get_path()),
                                      result.lock()->get_inode())) {
    // errno is set after the release, since unlocking may change it and the caller should see
    // ELOOP.
    safeunlock(result);
    errno = ELOOP;
    return {};
  }
  // From here every failure has to give the dot lock back, or the file would stay locked with
  // nobody using it. The guard keeps the open's errno across the release.
  if (!open_action(fh, *mode, path)) {
    ErrnoGuard keep;
    safeunlock(result);
    return {};
  }
  // The error comes back as a value instead of being thrown, so that the dot lock can be released
  // before it is raised.
  if (ExceptionPtr e = _do_flock_or_return_exception(fh.fd(), *mode, path)) {
    safeunlock(result);
    e->raise();
  }
  return result;
}

}  // namespace

// Matches whole strings only. "<" and "+<" need an existing file; "+<" keeps the contents where
// "+>" empties them. Pipes and anything else give nothing.
std::optional<int> _mode_to_flags(std::string_view mode) {
  if (mode == "<") return O_RDONLY;
  if (mode == ">") return O_WRONLY | O_CREAT | O_TRUNC;
  if (mode == ">>") return O_WRONLY | O_CREAT | O_APPEND;
  if (mode == "+<") return O_RDWR;
  if (mode == "+>") return O_RDWR | O_CREAT | O_TRUNC;
  if (mode == "+>>") return O_RDWR | O_CREAT | O_APPEND;
  return std::nullopt;
}

// An empty path means that `mode` holds both parts: ">>/tmp/a" splits at index 2 into ">>" and
// "/tmp/a", and a bare "/tmp/a" gets the mode "<". A space after the mode characters stays in the
// path, which ends at the first line feed.
std::optional<std::pair<std::string, std::string>> _get_open_args(std::string_view mode,
                                                                  std::string_view path) {
  std::string m(mode), p(path);
  if (p.empty()) {
    auto end = m.find_first_not_of("<>+|");
    std::string prefix = m.substr(0, end == std::string::npos ? m.size() : end);
    p = end == std::string::npos ? std::string() : m.substr(end);
    auto nl = p.find('\n');
    if (nl != std::string::npos) p.resize(nl);
    m = prefix.empty() ? "<" : prefix;
    if (p.empty()) return std::nullopt;
  }
  // Both forms are tested here; "|cmd" splits into "|" and "cmd" and is refused at this point.
  if (!_mode_to_flags(m)) return std::nullopt;
  return std::make_pair(m, p);
}

int _sanitize_open_mode(int flags) {
  return flags & kAllowedFlags;
}

LockResult safeopen(Handle& fh, std::string_view mode, const std::string& path) {
  auto args = _get_open_args(mode, path);
  return _safe_open(fh, args ? std::optional(args->first) : std::nullopt, args ? args->second : path,
                    open_by_mode, "safeopen");
}

// The folder is used twice: the action opens the last component relative to it, and _safe_open
// checks that the lock file lies in it.
LockResult safeopen_at(Handle& fh, int dirfd, std::string_view mode, const std::string& path) {
  auto args = _get_open_args(mode, path);
  OpenAction action = [dirfd](Handle& h, const std::string& m, const std::string& p) {
    return open_by_mode_in(h, dirfd, m, p);
  };
  return _safe_open(fh, args ? std::optional(args->first) : std::nullopt, args ? args->second : path, action,
                    "safeopen", dirfd);
}

LockResult safeopen(Handle& fh, std::string_view mode_and_path) {
  auto args = _get_open_args(mode_and_path, "");
  return _safe_open(fh, args ? std::optional(args->first) : std::nullopt, args ? args->second : std::string(),
                    open_by_mode, "safeopen");
}

LockResult safeopen_skip_dotlock_if_not_root(Handle& fh, std::string_view mode, const std::string& path) {
  // Set in both cases: for root the value is false, even when an outer scope had turned skipping
  // on.
  Local skip(settings._SKIP_DOTLOCK_WHEN_NO_PERMS, seams.geteuid() != 0);
  return safeopen(fh, mode, path);
}

namespace {

// safesysopen, or with a folder (dirfd other than AT_FDCWD) its _at form.
LockResult sysopen_in(Handle& fh, int dirfd, const std::string& path, int flags,
                      std::optional<mode_t> perms) {
  // In a folder, a link at the name is never followed: the caller's walk followed those it may.
  const int clean = _sanitize_open_mode(flags) | (dirfd == AT_FDCWD ? 0 : O_NOFOLLOW);
  // Without explicit permissions the process's umask applies as usual: 0666 under umask 022 gives
  // 0644.
  mode_t create_perms = 0666;
  std::optional<mode_t> old_umask;
  if (perms) {
    // Set-id and sticky bits are dropped. For 0640 the umask becomes the complement, 0137 in its
    // permission bits, which removes nothing from 0640.
    create_perms = *perms & 0777;
    // The file gets exactly these permissions: the umask masks nothing while we wait and open.
    old_umask = ::umask(~create_perms & 07777);
  }
  OpenAction action = [clean, create_perms, dirfd](Handle& h, const std::string&, const std::string& p) {
    if (open_into(h, dirfd, dirfd == AT_FDCWD ? p : detail::base_of(p), p, clean, create_perms)) return true;
    if (!settings._SKIP_WARN_ON_OPEN_FAIL) {
      ErrnoGuard keep;
      char perm_text[8];
      // The value is at most 0777, so four digits and the ending NUL fit the buffer.
      std::snprintf(perm_text, sizeof perm_text, "%04o", create_perms);
      log_warn("Failed to open “" + p + "” with flags " + std::to_string(clean & ~O_NOFOLLOW) +
               " and permissions " + perm_text + ": " + errno_text(errno));
    }
    return false;
  };
  // The umask belongs to the whole process, so it must come back on every way out, also when
  // _safe_open raises a kernel lock error.
  struct UmaskRestore {
    std::optional<mode_t> old;
    ~UmaskRestore() {
      if (old) ::umask(*old);
    }
  } restore{old_umask};
  // The flags travel in the mode's place as a decimal string: O_WRONLY | O_CREAT | O_TRUNC is
  // "577" on common Linux platforms. The action ignores the string and uses its captured flags.
  return _safe_open(fh, std::to_string(clean & ~O_NOFOLLOW), path, action, "safesysopen", dirfd);
}

}  // namespace

LockResult safesysopen(Handle& fh, const std::string& path, int flags, std::optional<mode_t> perms) {
  return sysopen_in(fh, AT_FDCWD, path, flags, perms);
}

LockResult safesysopen_at(Handle& fh, int dirfd, const std::string& path, int flags,
                          std::optional<mode_t> perms) {
  return sysopen_in(fh, dirfd, path, flags, perms);
}

LockResult safesysopen_no_warn_on_fail(Handle& fh, const std::string& path, int flags,
                                       std::optional<mode_t> perms) {
  // Silences only the failed open; warnings about bad arguments or a failed lock still appear.
  Local quiet(settings._SKIP_WARN_ON_OPEN_FAIL, true);
  return safesysopen(fh, path, flags, perms);
}

LockResult safesysopen_skip_dotlock_if_not_root(Handle& fh, const std::string& path, int flags,
                                                std::optional<mode_t> perms) {
  Local skip(settings._SKIP_DOTLOCK_WHEN_NO_PERMS, seams.geteuid() != 0);
  return safesysopen(fh, path, flags, perms);
}

// Works on the handle and its kernel lock only; the dot lock is neither taken nor released here. A
// closed handle raises, while a bad mode or path returns false with the old handle still open.
bool safereopen(Handle& fh, std::string_view mode, const std::string& path) {
  if (!fh.is_open()) {
    throw_raw<Exceptions::Generic>(
        Carp::safe_longmess("safereopen needs an open handle" +
                            (fh.path().empty() ? std::string() : " (“" + fh.path() + "” is closed)")));
  }
  auto args = _get_open_args(mode, path);
  if (!args || path_is_refused(args->second)) {
    log_warn("safereopen: invalid mode or path “" + path + "”.");
    return false;
  }
  // The old handle has to go first: flock treats two opens of one file as rivals even within one
  // process, so the new lock could wait for the old one. If the open then fails, fh stays closed.
  fh.close();
  if (!open_by_mode(fh, args->first, args->second)) return false;
  if (ExceptionPtr e = _do_flock_or_return_exception(fh.fd(), args->first, args->second)) e->raise();
  return true;
}

bool safereopen(Handle& fh, std::string_view mode_and_path) {
  auto args = _get_open_args(mode_and_path, "");
  if (!args) {
    // A closed handle raises even when the string is bad too, the same precedence as in the
    // two-argument form.
    if (!fh.is_open()) throw_raw<Exceptions::Generic>(Carp::safe_longmess("safereopen needs an open handle"));
    log_warn("safereopen: invalid mode or path “" + std::string(mode_and_path) + "”.");
    return false;
  }
  return safereopen(fh, args->first, args->second);
}

bool safeclose(Handle& fh, const LockResult& lock, const std::function<void()>& callback) {
  return safeclose_at(fh, AT_FDCWD, lock, callback);
}

// Undoes the opening in reverse: the callback runs while both locks are held, then the kernel lock
// goes, then the handle, and the dot lock last. A failed step does not stop the later ones, but a
// failed close or release makes the result false.
bool safeclose_at(Handle& fh, int dirfd, const LockResult& lock, const std::function<void()>& callback) {
  if (callback) callback();
  bool closed = true;
  if (fh.is_open()) {
    // An explicit unlock also frees the lock when a forked child still shares the open file
    // description; closing alone would not.
    if (::flock(fh.fd(), LOCK_UN) != 0) {
      ErrnoGuard keep;
      log_warn("safeclose: failed to unlock “" + (lock.lock() ? lock.lock()->get_path() : fh.path()) +
               "”: " + errno_text(errno));
    }
    closed = fh.close();
  }
  bool released = lock.is_skip() || safeunlock_at(dirfd, lock.lock());
  return released && closed;
}

}  // namespace Tavrin::SafeFile
