#include "Tavrin/FileUtils/TouchFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeRun/Simple.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::FileUtils::TouchFile {
namespace {

constexpr const char* kTouchProgram = "/usr/bin/touch";

// One logger for every line of this module, created when the first line is written.
LoggerPtr touch_logger;
ProcessStateRegistrar reg("Tavrin::FileUtils::TouchFile logger", [] { touch_logger.reset(); });

void log(const std::string& message) {
  ErrnoGuard keep;
  if (!touch_logger) touch_logger = Logger::create();
  touch_logger->warn(message);
}

// The modification time in nanoseconds, 0 when the file is missing; nothing on another failure.
std::optional<std::int64_t> mtime_of(const std::string& path, int& err) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  err = errno;
  if (err == ENOENT) return 0;
  return std::nullopt;
}

}  // namespace

bool touchfile(std::optional<std::string_view> path_in, bool verbose, bool fail_ok) {
  ErrnoGuard keep;
  if (!path_in) {
    log("touchfile was called without a path.");
    return false;
  }
  std::string path(*path_in);
  if (path.find('\0') != std::string::npos) {
    log("touchfile refuses the path “" + path + "”: it contains a NUL byte.");
    return false;
  }
  if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0) return true;
  int err = errno;
  if (err != ENOENT) {
    log("Failed to set the times of “" + path + "” as user " + std::to_string(seams.geteuid()) + ": " +
        errno_text(err));
    int serr = 0;
    if (!mtime_of(path, serr)) {
      log("Failed to read the modification time of “" + path + "”: " + errno_text(serr));
      return false;
    }
  }
  int serr = 0;
  std::int64_t noted = mtime_of(path, serr).value_or(0);
  int fd = Autodie::detail::open_fd(path, O_WRONLY | O_APPEND | O_CREAT);
  if (fd >= 0) {
    ::close(fd);
    if (mtime_of(path, serr).value_or(0) != noted) return true;
  } else if (!fail_ok) {
    log("Failed to open “" + path + "” for appending: " + errno_text(errno));
  }
  if (fail_ok) return false;

  if (mtime_of(path, serr).value_or(0) == noted && mtime_of(path, serr).value_or(0) == noted) {
    if (verbose)
      log("The modification time of “" + path + "” did not change; running " + kTouchProgram + ".");
    try {
      auto out = SafeRun::Simple::saferunnoerror({kTouchProgram, "--", path});
      if (verbose && (!out || SafeRun::Simple::state.CHILD_ERROR != 0))
        log(std::string(kTouchProgram) + " failed for “" + path + "”.");
    } catch (const std::exception& e) {
      if (verbose) log(std::string(kTouchProgram) + " failed for “" + path + "”: " + get_string(e));
    }
  }
  auto now = mtime_of(path, serr);
  if (!now || *now == 0) {
    log("The file “" + path + "” does not exist after touching it: " + errno_text(serr));
    return false;
  }
  if (noted != 0 && *now == noted) {
    log("The modification time of “" + path + "” did not change.");
    return false;
  }
  return true;
}

}  // namespace Tavrin::FileUtils::TouchFile
