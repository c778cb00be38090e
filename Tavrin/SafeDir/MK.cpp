/*
 * Creates a directory path one level at a time. safemkdir keeps errno around make_path, which
 * cleans up the text, rebuilds it when it holds "..", answers at once when the path exists, and
 * otherwise walks down from "/" or "." holding a descriptor for the level reached.
 * safemkdir_or_die turns a zero result into an exception that carries errno, so a failing step has
 * to leave its error there last.
 */
#include "Tavrin/SafeDir/MK.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/SafeDir/Detail.hpp"

namespace Tavrin::SafeDir::MK {

Settings settings;

namespace {

constexpr char kOctalMarker = '0';
constexpr std::string_view kOctalDigits = "01234567";

bool only_dots(std::string_view s) {
  return !s.empty() && s.find_first_not_of('.') == std::string_view::npos;
}

// The path rebuilt from its components with "." dropped and ".." applied; absent (after a
// warning) when it climbs above its start, holds a component of dots only, or ends up empty.
std::optional<std::string> rebuild_without_parents(const std::string& path) {
  detail::log_warn("The directory path “" + path + "” contains parent-directory components; rebuilding it.");
  std::vector<std::string> kept;
  for (auto& comp : detail::components(path)) {
    if (comp == ".") continue;
    if (comp == "..") {
      // Components are taken off as text, without asking the file system: "/a/b/../c" becomes
      // "/a/c". In "/a/../../b" the second ".." finds nothing left to take off, and the path is
      // refused rather than held at the root.
      if (kept.empty()) {
        detail::log_warn("The directory path “" + path + "” leads above its own start.");
        return std::nullopt;
      }
      kept.pop_back();
      continue;
    }
    if (only_dots(comp)) {
      detail::log_warn("The directory path “" + path + "” contains the invalid component “" + comp + "”.");
      return std::nullopt;
    }
    kept.push_back(std::move(comp));
  }
  std::string rebuilt(path.front() == '/' ? "/" : "");
  rebuilt += detail::join(kept, "/");
  if (kept.empty()) {
    detail::log_warn("The directory path “" + path + "” is empty once rebuilt.");
    return std::nullopt;
  }
  detail::log_warn("The directory path was rebuilt as “" + rebuilt + "”.");
  return rebuilt;
}

// The outcome for a path that already is a directory.
int existing_directory(const std::string& path, bool have_mode, mode_t mode) {
  // A link to a directory counts as success and its target keeps its mode. The no-follow flag
  // keeps that rule at the call itself, should the path become a link after the test.
  if (!have_mode || detail::is_symlink(path)) return 1;
  return ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
}

int not_a_directory(const std::string& component, const std::string& path) {
  detail::log_warn("The system cannot create the directory “" + path + "” because “" + component +
                   "” exists and is not a directory.");
  // Set after the warning, so that nothing logging does to errno can replace it.
  errno = ENOTDIR;
  return 0;
}

}  // namespace

// The first character picks the base: "0700" is read as octal and "448" as decimal, and both give
// mode 0700. Malformed text such as "09x" or "rwx" still returns true, with the default mode. On
// false `mode` is untouched, so the caller must have set it beforehand.
bool _permissions(const Value& permissions, mode_t& mode) {
  if (permissions.is_undef()) return false;
  std::string text = to_text(permissions);
  if (text.empty()) return false;
  mode = settings.DEFAULT_PERMISSIONS;
  if (text.front() == kOctalMarker) {
    if (text.size() < 3 || text.find_first_not_of(kOctalDigits) != std::string::npos) return true;
    errno = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 8);
    if (errno == 0 && end && *end == '\0') mode = static_cast<mode_t>(v & 07777);
    return true;
  }
  if (text.find_first_not_of("0123456789") != std::string::npos) return true;
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
  if (errno == 0) mode = static_cast<mode_t>(v & 07777);
  return true;
}

// Matches whole components only, alone, at either end or in the middle: "a/.." and "../a" match,
// "a..b" and "..." do not.
bool _has_dot_dot(std::string_view p) {
  return p == ".." || p.find("/../") != std::string_view::npos || p.substr(0, 3) == "../" ||
         (p.size() >= 3 && p.substr(p.size() - 3) == "/..");
}

namespace {

int make_path(std::string_view path_in, const Value& permissions, std::vector<std::string>* created) {
  mode_t mode = settings.DEFAULT_PERMISSIONS;
  bool have_mode = _permissions(permissions, mode);
  if (path_in.empty() || detail::has_nul(path_in)) {
    detail::log_warn("The system cannot create a directory with an empty or invalid path.");
    errno = path_in.empty() ? ENOENT : EINVAL;
    return 0;
  }
  std::string path = detail::squeeze_separators(path_in);
  if (path == "." || path == "./") return existing_directory(".", have_mode, mode);
  if (path.compare(0, 2, "./") == 0) path.erase(0, 2);
  if (_has_dot_dot(path)) {
    auto rebuilt = rebuild_without_parents(path);
    if (!rebuilt) return 0;
    path = std::move(*rebuilt);
  }

  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return existing_directory(path, have_mode, mode);
    return not_a_directory(path, path);
  }

  bool absolute = path.front() == '/';
  std::vector<std::string> parts = detail::components(path);
  // With the limit of 100, an absolute path may name 99 levels and a relative one 100.
  if (parts.size() + (absolute ? 1 : 0) > MAX_COMPONENTS) {
    detail::log_warn("The system cannot create the directory “" + path +
                     "” because it has too many components.");
    errno = ENAMETOOLONG;
    return 0;
  }

  // Each level is created and then entered through descriptors, so a level created here cannot
  // be swapped for a link before the next one is made inside it.
  Handle current(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC), absolute ? "/" : ".");
  if (!current.is_open()) return 0;
  std::string prefix = absolute ? "" : ".";
  int count = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& comp = parts[i];
    prefix = (i == 0 && !absolute) ? comp : prefix + "/" + comp;
    bool made_here = false;
    if (::fstatat(current.fd(), comp.c_str(), &st, 0) != 0) {
      if (::mkdirat(current.fd(), comp.c_str(), mode) == 0) {
        made_here = true;
        ++count;
        if (created) created->push_back(prefix);
      } else if (errno != EEXIST) {
        int err = errno;
        detail::log_warn("The system failed to create the directory “" + prefix + "”: " + errno_text(err));
        errno = err;
        return 0;
      }
      // EEXIST means the level appeared after the check above. `st` holds nothing usable after
      // that failed lookup, so it is filled again for the type test below; a level made here skips
      // both.
      if (!made_here && ::fstatat(current.fd(), comp.c_str(), &st, 0) != 0) return 0;
    }
    if (!made_here && !S_ISDIR(st.st_mode)) return not_a_directory(prefix, path);
    // A level that was there before may be a link to a directory and is followed; one made here
    // must still be the plain directory just created, so a link in its place makes the open fail.
    int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (made_here ? O_NOFOLLOW : 0);
    Handle next(::openat(current.fd(), comp.c_str(), flags), prefix);
    if (!next.is_open()) {
      int err = errno;
      detail::log_warn("The system failed to enter the directory “" + prefix + "”: " + errno_text(err));
      errno = err;
      return 0;
    }
    current = std::move(next);
  }
  // Zero would mean failure, so 1 is returned when no level had to be made here after all.
  return count > 0 ? count : 1;
}

}  // namespace

int safemkdir(std::string_view path, const Value& permissions, const Value& /*unused*/,
              std::vector<std::string>* created) {
  int saved = errno;
  int result = make_path(path, permissions, created);
  if (result) errno = saved;  // errno tells only of a failure
  return result;
}

int safemkdir_or_die(std::string_view path, const Value& permissions, std::vector<std::string>* created) {
  int result = safemkdir(path, permissions, Value(), created);
  if (!result) {
    int err = errno;
    throw_exception<Exceptions::IO::DirectoryCreateError>(
        Map{{"path", Value(std::string(path))}, {"error", Value(err)}});
  }
  return result;
}

}  // namespace Tavrin::SafeDir::MK
