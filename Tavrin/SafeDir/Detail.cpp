/*
 * Shared helpers for logging, link and status checks, directory listing and splitting paths. Log
 * lines go to the sink in settings when one is set, else to the default loggers, and leave errno
 * as it was, so a caller may log between a failed call and reading its error.
 */
#include "Tavrin/SafeDir/Detail.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Debug.hpp"
#include "Tavrin/DirReader.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::SafeDir::detail {

Settings settings;

namespace {
// The refusal lines' own logger, made on first use with no options.
LoggerPtr refusal_logger;
ProcessStateRegistrar logger_registrar("Tavrin::SafeDir logger", [] { refusal_logger.reset(); });
}  // namespace

void log_info(const std::string& message) {
  ErrnoGuard keep;
  if (settings.info) return settings.info(message);
  if (!refusal_logger) refusal_logger = Logger::create();
  refusal_logger->info(message);
}

void log_warn(const std::string& message) {
  ErrnoGuard keep;
  if (settings.warn) return settings.warn(message);
  Debug::log_warn(message);
}

bool lstat_path(std::string_view path, struct stat& st) {
  // A C string ends at the first NUL, so without this test the call would look at a shorter path
  // than the one given.
  if (has_nul(path)) {
    errno = ENOENT;
    return false;
  }
  return ::lstat(std::string(path).c_str(), &st) == 0;
}

bool stat_path(std::string_view path, struct stat& st) {
  if (has_nul(path)) {
    errno = ENOENT;
    return false;
  }
  return ::stat(std::string(path).c_str(), &st) == 0;
}

bool is_symlink(std::string_view path) {
  ErrnoGuard keep;
  struct stat st;
  return lstat_path(path, st) && S_ISLNK(st.st_mode);
}

std::optional<std::vector<std::string>> read_names(int dirfd) {
  DirReader dir(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
  if (!dir) return std::nullopt;
  // The duplicate shares its read position with dirfd, so without the rewind a directory that was
  // already read would seem empty.
  dir.rewind();
  std::vector<std::string> names;
  DirReader::Entry e{};
  while (dir.next(e)) names.emplace_back(e.name);
  return names;
}

std::vector<std::string> components(std::string_view path) {
  return StringFunc::copies(StringFunc::split(path, '/', {.drop_empty = true}));
}

std::string squeeze_separators(std::string_view path) {
  std::string out;
  // A separator is kept unless the output already ends in one: "//a///b/" becomes "/a/b/", with
  // the trailing one left in place.
  for (char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace Tavrin::SafeDir::detail
