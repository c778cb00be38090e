/*
 * Walks a chain of symbolic links one lstat and readlink at a time; the one-argument form hands on
 * a predicate that accepts every link.
 */
#include "Tavrin/Readlink.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin::Readlink {

std::string deep(std::string_view path) {
  return deep(path, [](const struct stat&) { return true; });
}

std::string deep(std::string_view path, const std::function<bool(const struct stat&)>& follow) {
  ErrnoGuard keep;
  std::string current(path);
  if (current.find('\0') != std::string::npos) return current;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !follow(st)) break;
    std::string text(PATH_MAX, '\0');
    ssize_t n = ::readlink(current.c_str(), text.data(), text.size());
    // A text that fills the whole buffer may have been cut off, so the walk stops at the link
    // itself.
    if (n < 0 || n == PATH_MAX) break;
    text.resize(static_cast<std::size_t>(n));
    // A link /a/b whose text is c leads to /a/c.
    if (!text.empty() && text[0] != '/') {
      std::size_t slash = current.rfind('/');
      text = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + text;
    }
    current = std::move(text);
  }
  return current;
}

}  // namespace Tavrin::Readlink
