#include "Tavrin/FileUtils/Write.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/DirReader.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Folder.hpp"
#include "Tavrin/FileUtils/Open.hpp"
#include "Tavrin/Finally.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::FileUtils::Write {

Settings settings;

namespace {

constexpr std::string_view kTmpPrefix = ".tmp-";
constexpr std::string_view kTmpSeparator = ".";
// Longest file name of the file systems we write to (NAME_MAX of Linux).
constexpr std::size_t kNameMax = NAME_MAX;
// Seconds a writer may take from creating its temporary file to locking it.
constexpr time_t kFreshSeconds = 10;

// A random number below 99,999,999, its text from the third character on, as a whole number.
std::string random_part() {
  std::uint64_t raw = 0;
  if (!seams.random_bytes(&raw, sizeof raw)) {
    timespec t = seams.monotonic();
    raw = static_cast<std::uint64_t>(t.tv_nsec) * 2654435761u ^ static_cast<std::uint64_t>(seams.getpid());
  }
  double r = static_cast<double>(raw >> 11) / 9007199254740992.0 * 99999999.0;
  std::string text = to_text(r);
  std::string rest = text.size() > 2 ? text.substr(2) : "0";
  return std::to_string(static_cast<long long>(to_number(rest)));
}

enum class Finish { Rename, Link };

[[noreturn]] void raise_create_error(const std::string& tmp, int err, mode_t permissions) {
  throw_exception<Exceptions::IO::TempFileCreateError>(Map{
      {"path", Value(tmp)}, {"error", Value(err)}, {"permissions", Value(static_cast<int>(permissions))}});
}

// The path text of `name` in the folder of the path text `shown`, for messages.
std::string beside(const std::string& shown, const std::string& name) {
  std::size_t slash = shown.rfind('/');
  return (slash == std::string::npos ? std::string() : shown.substr(0, slash + 1)) + name;
}

// A new file under a temporary name for `name` in dirfd, held locked while it is written: a
// temporary file that nobody holds is left over from a writer that was killed. A closed handle
// when no name could be made; err is then the last errno (EEXIST when every attempt met a taken
// name).
Handle create_named_temp(int dirfd, std::string_view name, mode_t permissions, std::string& tmp, int& err) {
  for (int attempt = 0; attempt < settings.MAX_TMPFILE_CREATE_ATTEMPTS; ++attempt) {
    tmp = _tmp_name(name);
    ErrnoGuard keep;
    int fd = Open::sysopenat_with_real_perms(dirfd, tmp, O_WRONLY | O_CREAT | O_EXCL, permissions);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);
      return Handle(fd, tmp);
    }
    err = errno;
    if (err != settings.Errno_EEXIST) break;
  }
  return Handle();
}

// Gives the unnamed file fh a temporary name in dirfd.
std::string name_unnamed(int dirfd, std::string_view name, Handle& fh, mode_t permissions) {
  const std::string self = Paths::kernel("/proc/self/fd") + "/" + std::to_string(fh.fd());
  std::string tmp;
  int err = EEXIST;
  for (int attempt = 0; err == EEXIST && attempt < settings.MAX_TMPFILE_CREATE_ATTEMPTS; ++attempt) {
    tmp = _tmp_name(name);
    err = ::linkat(AT_FDCWD, self.c_str(), dirfd, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  }
  if (err) raise_create_error(tmp, err, permissions);
  return tmp;
}

// The new file for `name` in dirfd: without a name when the file system allows, so that a writer
// killed on the way leaves nothing behind (it is named once complete), else created under a
// temporary name. Sets tmp to the name it has, "" while it has none. `shown` is the target's
// path text for messages.
Handle create_at(int dirfd, const std::string& name, const std::string& shown, mode_t permissions,
                 std::string& tmp) {
  tmp.clear();
  {
    ErrnoGuard keep;
    const std::string fds = Paths::kernel("/proc/self/fd");
    // Naming the file goes through its descriptor's entry there.
    if (settings.UNNAMED_TEMPORARIES && ::access(fds.c_str(), F_OK) == 0) {
      int fd = Open::sysopenat_with_real_perms(dirfd, ".", O_TMPFILE | O_WRONLY, permissions);
      if (fd >= 0) {
        Handle fh(fd, fds + "/" + std::to_string(fd));
        // Locked before it has a name: a name that nobody holds locked is a killed writer's.
        ::flock(fd, LOCK_EX | LOCK_NB);
        return fh;
      }
    }
  }
  int err = 0;
  Handle fh = create_named_temp(dirfd, name, permissions, tmp, err);
  if (!fh.is_open() && err == settings.Errno_EEXIST) {
    ErrnoGuard keep;
    auto e = create_raw_exception<Exceptions::IO::TempFileCreateError>(
        "After " + std::to_string(settings.MAX_TMPFILE_CREATE_ATTEMPTS) +
            " attempts, the system failed to create a temporary file for “" + shown + "” as user " +
            std::to_string(seams.geteuid()) + " and group " + std::to_string(seams.getegid()) +
            " (last attempt: “" + beside(shown, tmp) + "”): " + errno_text(err),
        Map{{"path", Value(beside(shown, tmp))},
            {"error", Value(err)},
            {"permissions", Value(static_cast<int>(permissions))}});
    e->raise();
  }
  if (!fh.is_open()) raise_create_error(beside(shown, tmp), err, permissions);
  fh.set_path(beside(shown, tmp));
  return fh;
}

// Writes the contents into a new file in dirfd and installs it at `name` there: renamed over it
// (whatever it is, a link included, which is replaced and never followed) or linked to it (which
// fails when the name is taken). Nothing is resolved by path, so the folder stays the one that
// was opened whatever is renamed meanwhile. The handle's path becomes `shown`.
Handle write_in(int dirfd, const std::string& name, const std::string& shown, std::string_view contents,
                mode_t permissions, const std::function<void(Handle&)>& before_installation, Finish finish) {
  std::string tmp;
  Handle fh = create_at(dirfd, name, shown, permissions, tmp);
  // Removes the temporary name unless it was installed (and only in this process, not in a
  // child forked meanwhile).
  Finally remover([&tmp, dirfd] {
    if (!tmp.empty()) ::unlinkat(dirfd, tmp.c_str(), 0);
  });
  _write_fh(fh, contents);
  if (before_installation) before_installation(fh);
  if (finish == Finish::Link) {
    const bool unnamed = tmp.empty();
    const std::string source =
        unnamed ? Paths::kernel("/proc/self/fd") + "/" + std::to_string(fh.fd()) : beside(shown, tmp);
    const int linked = unnamed ? ::linkat(AT_FDCWD, source.c_str(), dirfd, name.c_str(), AT_SYMLINK_FOLLOW)
                               : ::linkat(dirfd, tmp.c_str(), dirfd, name.c_str(), 0);
    if (linked != 0) {
      int err = errno;
      throw_exception<Exceptions::IO::LinkError>(
          Map{{"error", Value(err)}, {"source", Value(source)}, {"destination", Value(shown)}});
    }
  } else {
    if (tmp.empty()) tmp = name_unnamed(dirfd, name, fh, permissions);
    if (::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) {
      int err = errno;
      throw_exception<Exceptions::IO::RenameError>(
          Map{{"error", Value(err)}, {"source", Value(beside(shown, tmp))}, {"destination", Value(shown)}});
    }
    remover.skip();
  }
  // Other processes may lock the installed file.
  ::flock(fh.fd(), LOCK_UN);
  fh.set_path(shown);
  return fh;
}

// The stale temporary files of `leaf` in the folder that d reads.
int remove_stale_in(DirReader& d, std::string_view leaf);

Handle _write_to_tmpfile(std::string_view target_in, std::string_view contents, mode_t permissions,
                         const std::function<void(Handle&)>& before_installation, Finish finish,
                         bool follow_link = true) {
  if (target_in.empty()) throw_raw<Exceptions::Generic>("A file write needs a target path.");
  std::string target(target_in);
  // The kernel would cut the name at the NUL and write another file.
  if (Autodie::detail::has_nul(target)) raise_create_error(target, ENOENT, permissions);
  // Links of the writer or of root are followed, on the way and at the target; a link that
  // someone else put there (an account's link in its own home, met by a root writer) refuses the
  // folders on the way, and is replaced itself at the target, so that its owner cannot choose
  // where the writer writes.
  std::optional<Folder::Place> place = Folder::open_parent(target, follow_link);
  if (!place) {
    const int err = errno;
    raise_create_error(_tmp_name(target), err, permissions);
  }
  {
    ErrnoGuard keep;
    DirReader d(Folder::open_for_reading(*place));
    if (d) remove_stale_in(d, place->name);
  }
  return write_in(place->dir.fd(), place->name, place->path, contents, permissions, before_installation,
                  finish);
}

std::string contents_of(const Value& contents) {
  if (contents.is_scalar()) return to_text(contents);
  throw_exception<Exceptions::InvalidParameter>(
      "The file contents must be a string, not a reference to “[_1]”.",
      {Value(contents.is_list()  ? "ARRAY"
             : contents.is_map() ? "HASH"
                                 : contents.object()->class_name())});
}

}  // namespace

Handle overwrite_at(int dirfd, std::string_view name, std::string_view contents, mode_t permissions,
                    const Options& options) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      Autodie::detail::has_nul(name))
    raise_create_error(std::string(name), EINVAL, permissions);
  const std::string leaf(name);
  return write_in(dirfd, leaf, leaf, contents, permissions, options.before_installation, Finish::Rename);
}

SizeLimitFailsWrites::SizeLimitFailsWrites() {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  active_ = ::sigaction(SIGXFSZ, &ign, &old_) == 0;
}

SizeLimitFailsWrites::~SizeLimitFailsWrites() {
  if (active_) ::sigaction(SIGXFSZ, &old_, nullptr);
}

std::string _tmp_name(std::string_view target) {
  std::size_t slash = target.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : target.substr(0, slash + 1);
  std::string_view leaf = slash == std::string_view::npos ? target : target.substr(slash + 1);
  std::string head = std::string(kTmpPrefix) + random_part() + std::string(kTmpSeparator);
  // A leaf near the name limit would give a temporary name the file system refuses; a shorter
  // head of the leaf keeps it recognisable, and the random part and exclusive creation keep it
  // unique.
  if (head.size() + leaf.size() > kNameMax) {
    head = std::string(kTmpPrefix) + random_part() + random_part() + std::string(kTmpSeparator);
    leaf = leaf.substr(0, kNameMax > head.size() ? kNameMax - head.size() : 0);
  }
  return std::string(dir) + head + std::string(leaf);
}

namespace {

// Whether `name` is one of _tmp_name's names for the leaf: the prefix, digits, the separator and
// the leaf (or, in a name at the length limit, a head of it).
bool is_tmp_name_of(std::string_view name, std::string_view leaf) {
  if (name.substr(0, kTmpPrefix.size()) != kTmpPrefix) return false;
  std::size_t at = kTmpPrefix.size(), end = at;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  if (end == at || name.substr(end, kTmpSeparator.size()) != kTmpSeparator) return false;
  std::string_view rest = name.substr(end + kTmpSeparator.size());
  return rest == leaf || (name.size() == kNameMax && !rest.empty() && leaf.substr(0, rest.size()) == rest);
}

}  // namespace

namespace {

int remove_stale_in(DirReader& d, std::string_view leaf) {
  int removed = 0;
  DirReader::Entry e{};
  while (d.next(e)) {
    const char* name = e.name.data();
    if (!is_tmp_name_of(name, leaf)) continue;
    int fd = ::openat(d.fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    Handle fh(fd, name);
    struct stat st {
    }, now_st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A writer holds its temporary file's kernel lock from just after creating it to the end.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) continue;
    // An empty one may be a writer's that it has not locked yet.
    if (st.st_size == 0 && st.st_ctime + kFreshSeconds > ::time(nullptr)) continue;
    if (::fstatat(d.fd(), name, &now_st, AT_SYMLINK_NOFOLLOW) != 0 || now_st.st_ino != st.st_ino ||
        now_st.st_dev != st.st_dev)
      continue;
    if (::unlinkat(d.fd(), name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace

int _remove_stale_tmpfiles(std::string_view target) {
  ErrnoGuard keep;
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string_view::npos ? "."
                    : slash == 0                    ? "/"
                                                    : std::string(target.substr(0, slash));
  std::string_view leaf = slash == std::string_view::npos ? target : target.substr(slash + 1);
  DirReader d = DirReader::open(dir);
  if (!d) return 0;
  return remove_stale_in(d, leaf);
}

void _write_fh(Handle& fh, std::string_view contents) {
  std::size_t offset = 0;
  while (offset < contents.size()) {
    std::size_t n;
    {
      SizeLimitFailsWrites guard;
      n = Autodie::syswrite_sigguard(fh, contents.substr(offset));
    }
    if (n == 0) throw_raw<Exceptions::Generic>("A write to “" + fh.path() + "” wrote nothing.");
    offset += n;
  }
}

Handle overwrite(std::string_view target, std::string_view contents, mode_t permissions) {
  return _write_to_tmpfile(target, contents, permissions, {}, Finish::Rename);
}
Handle overwrite(std::string_view target, std::string_view contents, const Options& options) {
  return _write_to_tmpfile(target, contents, DEFAULT_PERMS, options.before_installation, Finish::Rename,
                           options.follow_link);
}
Handle _overwrite_value(std::string_view target, const Value& contents, mode_t permissions) {
  std::string text = contents_of(contents);
  return overwrite(target, std::string_view(text), permissions);
}
Handle write(std::string_view target, std::string_view contents, mode_t permissions) {
  return _write_to_tmpfile(target, contents, permissions, {}, Finish::Link);
}
Handle write(std::string_view target, std::string_view contents, const Options& options) {
  return _write_to_tmpfile(target, contents, DEFAULT_PERMS, options.before_installation, Finish::Link,
                           options.follow_link);
}
Handle _write_value(std::string_view target, const Value& contents, mode_t permissions) {
  std::string text = contents_of(contents);
  return write(target, std::string_view(text), permissions);
}

namespace {
template <class Perms>
bool no_exceptions(std::string_view target, std::string_view contents, const Perms& perms) {
  try {
    overwrite(target, contents, perms);
    return true;
  } catch (const std::exception& e) {
    Debug::log_warn("Failed to write “" + std::string(target) + "”: " + get_string(e));
    return false;
  }
}
}  // namespace

bool overwrite_no_exceptions(std::string_view target, std::string_view contents, mode_t permissions) {
  return no_exceptions(target, contents, permissions);
}
bool overwrite_no_exceptions(std::string_view target, std::string_view contents, const Options& options) {
  return no_exceptions(target, contents, options);
}

int write_fh(Handle& fh, std::string_view contents) {
  Autodie::seek(fh, 0, SEEK_SET);
  _write_fh(fh, contents);
  off_t end = Autodie::seek(fh, 0, SEEK_CUR);
  Autodie::truncate(fh, end);
  return 1;
}

}  // namespace Tavrin::FileUtils::Write
