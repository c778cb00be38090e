// Internal helpers shared by the SafeDir modules: the log sinks and no-follow status calls
// that refuse paths holding a NUL byte.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::SafeDir::detail {

struct Settings {
  // Where the informational refusal lines and the creation warnings go; empty: the error log
  // (refusals through a logger of their own, warnings through Tavrin::Debug::log_warn).
  std::function<void(const std::string&)> info;
  std::function<void(const std::string&)> warn;
};
extern Settings settings;

void log_info(const std::string& message);
void log_warn(const std::string& message);

inline bool has_nul(std::string_view s) {
  return s.find('\0') != std::string_view::npos;
}

// lstat/stat of a path; false (errno set) on failure, ENOENT for a path holding a NUL byte.
bool lstat_path(std::string_view path, struct stat& st);
bool stat_path(std::string_view path, struct stat& st);
// Whether the path itself is a symbolic link (a missing path is not).
bool is_symlink(std::string_view path);

// The entry names of an open directory without "." and ".." (the descriptor stays open and is
// read from its start); absent when it cannot be read.
std::optional<std::vector<std::string>> read_names(int dirfd);

// The components of a path split at separators, empty ones dropped.
std::vector<std::string> components(std::string_view path);
// Runs of separators become one.
std::string squeeze_separators(std::string_view path);

std::string join(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace Tavrin::SafeDir::detail
