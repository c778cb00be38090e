// Shared checks of the child-process tests.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace Tavrin::Test {

// The number of open descriptors of this process.
inline int open_fd_count() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n - 1;  // the directory's own descriptor
}

// Whether pid is a child of ours that has been reaped already (or never was one).
inline bool reaped(pid_t pid) {
  int status;
  return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Whether a process is gone or only a zombie (killed, waiting for its parent).
inline bool process_ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

inline std::size_t count_of(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

// For a scope, the process works in dir and has the given PATH (null: none).
class WorkingFolderAndPath {
 public:
  WorkingFolderAndPath(const std::string& dir, const char* path)
      : here_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (const char* old = std::getenv("PATH")) old_path_ = old;
    if (::chdir(dir.c_str()) != 0) std::abort();
    set_path(path);
  }
  ~WorkingFolderAndPath() {
    if (::fchdir(here_) != 0) std::abort();
    ::close(here_);
    set_path(old_path_ ? old_path_->c_str() : nullptr);
  }
  WorkingFolderAndPath(const WorkingFolderAndPath&) = delete;
  WorkingFolderAndPath& operator=(const WorkingFolderAndPath&) = delete;

 private:
  static void set_path(const char* path) {
    if (path)
      ::setenv("PATH", path, 1);
    else
      ::unsetenv("PATH");
  }
  int here_;
  std::optional<std::string> old_path_;
};

// The program an account plants in its working folder under a bare name.
inline constexpr const char* kPlanted = "tavrin-planted";

}  // namespace Tavrin::Test
