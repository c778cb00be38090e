/*
 * Maps a requested path to one below the user's home directory, following symbolic links by hand.
 * safe_abs_path resolves against the file system and tolerates only a missing last component;
 * _lexical_realpath also passes over missing directories and serves as the fallback. safedir
 * answers for directories, replaces an unsuitable result by the home and caches per user.
 * get_safe_path settles the directory first and leaves the last name to get_safe_leaf_path; these
 * two return nullopt for a path that leads outside.
 */
#include "Tavrin/SafeDir.hpp"

#include <sys/param.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <vector>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/Detail.hpp"
#include "Tavrin/SafeDir/Fixup.hpp"
#include "Tavrin/SafeDir/Home.hpp"

namespace Tavrin::SafeDir {

namespace {

using detail::has_nul;

#ifdef MAXSYMLINKS
constexpr int kMaxRealpathLinks = MAXSYMLINKS;
#else
constexpr int kMaxRealpathLinks = 32;
#endif
constexpr int kMaxLexicalLinks = 40;
constexpr std::string_view kUndefinedLeaf = "(undef)";

// uid -> requested directory -> safe directory.
std::map<std::string, std::map<std::string, std::string, std::less<>>> safedir_cache;
ProcessStateRegistrar cache_registrar("Tavrin::SafeDir safedir cache", [] { safedir_cache.clear(); });

std::string strip_cr_lf(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// Takes the last component off a resolved path, keeping its trailing separator ("/a/b" -> "/a/").
void drop_last_component(std::string& resolved) {
  // “/” stays as it is, so “..” at the root does not climb further.
  if (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
  std::size_t slash = resolved.rfind('/');
  resolved.erase(slash == std::string::npos ? 0 : slash + 1);
  if (resolved.empty()) resolved = '/';
}

bool read_link(const std::string& path, std::string& target) {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  // readlink cuts a long target without reporting it, so a full buffer counts as failure.
  if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) return false;
  target.assign(buf.data(), static_cast<std::size_t>(n));
  return true;
}

}  // namespace

// Compares text only, after dropping trailing slashes from the home. The slash test keeps
// “/home/amy2” out of “/home/amy”, and a home of “/” contains no path.
int _path_is_within_homedir(std::string_view path, std::string_view abshomedir) {
  std::string_view home = abshomedir;
  while (!home.empty() && home.back() == '/') home.remove_suffix(1);
  if (home.empty()) return 0;
  if (path == home) return 1;
  return path.size() > home.size() && path.substr(0, home.size()) == home && path[home.size()] == '/' ? 1 : 0;
}

// Returns an empty string on failure. resolved holds the part already walked and left the part
// still to walk: for “/a/l/x” where l links to “b”, resolved goes back from “/a/l” to “/a/” and
// left becomes “b/x”, giving “/a/b/x”.
std::string safe_abs_path(std::string_view path) {
  ErrnoGuard keep;
  if (path.empty() || has_nul(path)) return "";
  std::string resolved;
  std::string left;
  if (path.front() == '/') {
    resolved = "/";
    left = std::string(path.substr(1));
  } else {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return "";
    resolved = cwd;
    ::free(cwd);
    left = std::string(path);
  }
  int links = 0;
  while (!left.empty()) {
    std::size_t slash = left.find('/');
    bool last = slash == std::string::npos;
    std::string comp = left.substr(0, slash);
    left = last ? std::string() : left.substr(slash + 1);
    if (resolved.back() != '/') resolved += '/';
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      drop_last_component(resolved);
      continue;
    }
    resolved += comp;
    struct stat st;
    if (::lstat(resolved.c_str(), &st) != 0) {
      // Only the last component may be missing, so a file about to be created still resolves;
      // “/a/new/” does not, because the slash after “new” means it is not the last.
      if (errno == ENOENT && last) return resolved;
      return "";
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!last && !S_ISDIR(st.st_mode)) return "";
      continue;
    }
    // Ends link loops, which would otherwise never empty left.
    if (links++ > kMaxRealpathLinks) return "";
    std::string target;
    if (!read_link(resolved, target) || target.empty()) return "";
    // An absolute target starts again at the root; a relative one counts from the link's own
    // directory.
    if (target.front() == '/')
      resolved = '/';
    else
      drop_last_component(resolved);
    if (!last) {
      if (target.back() != '/') target += '/';
      target += left;
    }
    left = std::move(target);
  }
  if (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
  return resolved;
}

// Tests each prefix from the root down, for “/a/b” first “/a” and then “/a/b”, so a link among the
// parent directories is found too.
int test_path_for_links(std::string_view path) {
  std::string prefix;
  for (const auto& comp : detail::components(path)) {
    prefix += '/';
    prefix += comp;
    if (detail::is_symlink(prefix)) return 1;
  }
  return 0;
}

// A name that is no link is simply kept, without a check that it exists. A relative path is read
// as starting at the root. A link met twice, an unreadable link or a NUL gives nullopt.
std::optional<std::string> _lexical_realpath(std::string_view path) {
  ErrnoGuard keep;
  if (has_nul(path)) return std::nullopt;
  std::vector<std::string> work = detail::components(path);
  std::vector<std::string> resolved;
  std::set<std::string> followed;
  int hops = 0;
  std::size_t next = 0;  // work is consumed from the front; links splice in at `next`
  while (next < work.size()) {
    std::string comp = std::move(work[next++]);
    if (comp == ".") continue;
    if (comp == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(comp));
    std::string current = std::string("/").append(detail::join(resolved, "/"));
    if (!detail::is_symlink(current)) continue;
    if (!followed.insert(current).second) return std::nullopt;
    if (++hops > kMaxLexicalLinks) return std::nullopt;
    std::string target;
    if (!read_link(current, target)) return std::nullopt;
    if (!target.empty() && target.front() == '/')
      resolved.clear();
    else
      resolved.pop_back();
    std::vector<std::string> spliced = detail::components(target);
    // Drops what was consumed and puts the target before the rest: “a”, “l”, “x” with l linking to
    // “b” leaves “b”, “x” to walk, with “a” already resolved.
    work.erase(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(next));
    work.insert(work.begin(), spliced.begin(), spliced.end());
    next = 0;
  }
  return std::string("/").append(detail::join(resolved, "/"));
}

void _log_symlink_escape(std::string_view path) {
  detail::log_info("The system refused a path because a symbolic link leads outside the home directory: " +
                   std::string(path));
}

void _log_invalid_leaf_rejected(std::string_view safe_dir, std::optional<std::string_view> leaf) {
  detail::log_info("The system refused an invalid file name in the directory “" + std::string(safe_dir) +
                   "”: " + std::string(leaf ? *leaf : kUndefinedLeaf));
}

void clearcache() {
  safedir_cache.clear();
}

std::string safedir(std::optional<std::string_view> requested_in, std::string_view homedir_in,
                    std::string_view abshomedir_in) {
  std::string requested(requested_in.value_or(""));
  std::string homedir = Home::homedir_or_context(homedir_in);
  std::string abshome = Home::abshomedir_or_context(abshomedir_in);

  std::string uid = Home::cache_uid();
  // A hit returns before the path is resolved; entries stay until clearcache or the registered
  // callback empties the map.
  if (auto u = safedir_cache.find(uid); u != safedir_cache.end())
    if (auto hit = u->second.find(requested); hit != u->second.end() && !hit->second.empty())
      return hit->second;

  if (requested == homedir || requested == abshome) return abshome;

  auto forced = Fixup::homedirfixup(strip_cr_lf(requested), homedir, abshome);
  if (!forced) return abshome;  // no home to force below
  // Resolving may reveal a link out of the home, so the result goes through homedirfixup a second
  // time.
  std::string resolved = safe_abs_path(*forced);
  if (!resolved.empty())
    if (auto again = Fixup::homedirfixup(resolved, homedir, abshome)) forced = std::move(again);

  std::string result = *forced;
  // Last check on the final text: a path still outside the home, or with a link left in it, is
  // replaced by the home.
  if (!_path_is_within_homedir(result, abshome) || test_path_for_links(result) || has_nul(result))
    result = abshome;
  if (!result.empty()) safedir_cache[uid][requested] = result;
  return result;
}

std::optional<std::string> get_safe_path(std::optional<std::string_view> path_in, std::string_view homedir_in,
                                         std::string_view abshomedir_in) {
  std::string path(path_in.value_or(""));
  std::string homedir = Home::homedir_or_context(homedir_in);
  std::string abshome = Home::abshomedir_or_context(abshomedir_in);
  // “docs/” and “docs” are treated alike; a path of several slashes becomes empty and means the
  // home.
  if (path.size() > 1)
    while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/" || path == homedir || path == abshome) return abshome;

  std::size_t slash = path.rfind('/');
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty()) return std::nullopt;
  // “docs/a.txt” gives the directory “docs” and the leaf “a.txt”; a bare “a.txt” gives an empty
  // directory.
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);

  auto forced = Fixup::homedirfixup(dir, homedir, abshome);
  if (!forced) return std::nullopt;
  std::string safe_dir;
  std::string resolved = safe_abs_path(*forced);
  if (!resolved.empty()) {
    // Tested before safedir, which would quietly answer with the home instead of refusing.
    if (!_path_is_within_homedir(resolved, abshome)) {
      _log_symlink_escape(resolved);
      return std::nullopt;
    }
    safe_dir = safedir(dir, homedir, abshome);
  } else {
    auto lexical = _lexical_realpath(*forced);
    if (!lexical || !_path_is_within_homedir(*lexical, abshome)) {
      _log_symlink_escape(lexical ? *lexical : *forced);
      return std::nullopt;
    }
    safe_dir = *lexical;
  }
  return get_safe_leaf_path(safe_dir, leaf, abshome);
}

// Expects safe_dir to be checked already, as only the leaf is examined here. A leaf that is no
// link is returned below safe_dir without a check that it exists.
std::optional<std::string> get_safe_leaf_path(std::string_view safe_dir, std::optional<std::string_view> leaf,
                                              std::string_view abshomedir_in) {
  std::string abshome = Home::abshomedir_or_context(abshomedir_in);
  if (!leaf || *leaf == "." || *leaf == ".." || leaf->find('/') != std::string_view::npos || has_nul(*leaf)) {
    _log_invalid_leaf_rejected(safe_dir, leaf);
    return std::nullopt;
  }
  std::string candidate = std::string(safe_dir) + "/" + std::string(*leaf);
  if (!detail::is_symlink(candidate)) return candidate;

  std::string resolved = safe_abs_path(candidate);
  if (!resolved.empty()) {
    // The target's path is returned, not the link's.
    if (_path_is_within_homedir(resolved, abshome)) return resolved;
    _log_symlink_escape(resolved);
    return std::nullopt;
  }
  auto lexical = _lexical_realpath(candidate);
  if (!lexical) {
    _log_symlink_escape(candidate);
    return std::nullopt;
  }
  // The target could not be resolved on disk, so the link's own path is returned.
  if (_path_is_within_homedir(*lexical, abshome)) return candidate;
  _log_symlink_escape(*lexical);
  return std::nullopt;
}

}  // namespace Tavrin::SafeDir
