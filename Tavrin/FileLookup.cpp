#include "Tavrin/FileLookup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"

namespace Tavrin::FileLookup {

Settings settings;

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The value of an entry line: after the first ":", without CR/LF, a trailing comment (white
// space, "#", anything) and surrounding white space.
std::string value_of(std::string_view line) {
  std::string v;
  for (char c : line.substr(line.find(':') + 1))
    if (c != '\r' && c != '\n') v.push_back(c);
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i] == '#' && is_blank(v[i - 1])) {
      std::size_t start = i - 1;
      while (start > 0 && is_blank(v[start - 1])) --start;
      v.erase(start);
      break;
    }
  }
  return std::string(trim(v));
}

// Whether the text before an occurrence of "key:" on its line makes the line an entry for the
// key: blanks, optional "#" marks and blanks, and optionally the host prefix. Sets commented.
bool entry_prefix(std::string_view before, bool& commented) {
  std::size_t i = 0;
  while (i < before.size() && (before[i] == ' ' || before[i] == '\t')) ++i;
  commented = i < before.size() && before[i] == '#';
  while (i < before.size() && before[i] == '#') ++i;
  while (commented && i < before.size() && (before[i] == ' ' || before[i] == '\t')) ++i;
  std::string_view rest = before.substr(i);
  return rest.empty() || rest == HOST_PREFIX;
}

// The first uncommented entry line for the key in piece (which starts at a line start).
std::optional<std::string> search_piece(std::string_view piece, const std::string& key_sep) {
  std::size_t at = 0;
  while ((at = piece.find(key_sep, at)) != std::string_view::npos) {
    std::size_t line_start = 0;
    if (at > 0) {
      std::size_t nl = piece.rfind('\n', at - 1);
      line_start = nl == std::string_view::npos ? 0 : nl + 1;
    }
    bool commented = false;
    if (entry_prefix(piece.substr(line_start, at - line_start), commented) && !commented) {
      std::size_t line_end = piece.find('\n', at);
      return value_of(
          piece.substr(line_start, line_end == std::string_view::npos ? line_end : line_end - line_start));
    }
    // A commented or foreign line: the next occurrence may still be the entry.
    at += key_sep.size();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> filelookup(std::string_view path, std::string_view key) {
  ErrnoGuard keep;
  if (key.find('\n') != std::string_view::npos)
    throw_raw<Exceptions::Generic>("The lookup key “" + std::string(key) + "” must not contain a line end.");
  if (key.substr(0, HOST_PREFIX.size()) == HOST_PREFIX) key.remove_prefix(HOST_PREFIX.size());

  int fd = Autodie::detail::open_fd(path, O_RDONLY);
  int err = errno;
  if (fd < 0) {
    if (err == ENOENT) return std::nullopt;
    throw_exception<Exceptions::IO::FileOpenError>(
        Map{{"path", Value(path)}, {"mode", Value("<")}, {"error", Value(err)}});
  }
  Handle fh(fd, std::string(path));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return std::nullopt;

  const std::string key_sep = std::string(key) + ":";
  const std::string at_line_start = "\n" + key_sep;
  const std::string with_prefix = std::string("\n").append(HOST_PREFIX).append(key_sep);
  const std::size_t piece_size = settings.read_size ? settings.read_size : MAX_READ;

  std::string buffer = "\n";
  std::size_t total = 0;
  while (true) {
    std::size_t got = LoadFile::ReadFast::read_fast(fh, buffer, piece_size, buffer.size());
    total += got;
    bool more = got > 0 && total < static_cast<std::size_t>(st.st_size);
    std::string tail;
    if (more) {
      std::size_t last_nl = buffer.rfind('\n');
      tail = buffer.substr(last_nl);
      buffer.erase(last_nl);
    }
    if (buffer.find(key_sep) != std::string::npos &&
        (buffer.find(at_line_start) != std::string::npos || buffer.find(with_prefix) != std::string::npos)) {
      if (auto v = search_piece(buffer, key_sep)) return v;
    }
    if (!more) return std::nullopt;
    buffer = std::move(tail);
  }
}

}  // namespace Tavrin::FileLookup
