#include "Tavrin/FileUtils/Folder.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "Tavrin/Seams.hpp"

namespace Tavrin::FileUtils::Folder {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// The components of `text` other than empty ones and ".", put before those already in `parts`.
void prepend_components(std::deque<std::string>& parts, std::string_view text) {
  std::deque<std::string> mine;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('/', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(at, end - at);
    if (!part.empty() && part != ".") mine.emplace_back(part);
    at = end + 1;
  }
  parts.insert(parts.begin(), mine.begin(), mine.end());
}

Handle open_start(bool absolute) {
  return Handle(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC), "");
}

// The text of the link opened (O_PATH | O_NOFOLLOW) as fd; nothing with errno set.
std::optional<std::string> link_text(int fd) {
  std::string text(PATH_MAX, '\0');
  ssize_t n = ::readlinkat(fd, "", text.data(), text.size());
  if (n < 0) return std::nullopt;
  if (n == 0 || n == PATH_MAX) {
    errno = n == 0 ? ENOENT : ENAMETOOLONG;
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// The path text of a last name that is a link to `text`, as Readlink::deep joins it.
std::string joined(const std::string& current, const std::string& text) {
  if (text[0] == '/') return text;
  std::size_t slash = current.rfind('/');
  return (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + text;
}

}  // namespace

bool is_trusted_link(const struct stat& link) {
  return link.st_uid == 0 || link.st_uid == seams.geteuid();
}

std::optional<Place> open_parent(std::string_view path, bool follow_last) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    errno = ENOENT;
    return std::nullopt;
  }
  std::deque<std::string> parts;
  prepend_components(parts, path);
  Handle dir = open_start(path[0] == '/');
  if (!dir.is_open()) return std::nullopt;
  std::string text(path);
  int links = 0;
  while (!parts.empty()) {
    std::string part = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    auto here = [&] { return Place{std::move(dir), std::move(part), std::move(text)}; };
    Handle next(::openat(dir.fd(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC), "");
    // A last name that cannot be opened is the caller's to create or to fail on.
    if (!next.is_open()) return last ? std::optional(here()) : std::nullopt;
    struct stat st {};
    if (::fstat(next.fd(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
      // A chain of the last name that does not end is given up where it is, as Readlink::deep
      // gives it up.
      if (last && (!follow_last || !is_trusted_link(st) || links >= kMaxLinks)) return here();
      if (!is_trusted_link(st) || ++links > kMaxLinks) {
        errno = ELOOP;
        return std::nullopt;
      }
      std::optional<std::string> target = link_text(next.fd());
      if (!target) return std::nullopt;
      if (last) text = joined(text, *target);
      if ((*target)[0] == '/') {
        dir = open_start(true);
        if (!dir.is_open()) return std::nullopt;
      }
      prepend_components(parts, *target);
      // A link to "/" or "." leaves a folder as the last name.
      if (parts.empty()) return Place{std::move(dir), ".", std::move(text)};
      continue;
    }
    if (last) return here();
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return std::nullopt;
    }
    dir = std::move(next);
  }
  // Only "/" or "." components: the folder itself.
  return Place{std::move(dir), ".", std::move(text)};
}

int open_for_reading(const Place& place) {
  return ::openat(place.dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool holds_inode(int dirfd, std::string_view name, ino_t ino) {
  struct stat st {};
  return ::fstatat(dirfd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == ino;
}

}  // namespace Tavrin::FileUtils::Folder
