// Internal helpers shared by the safe-file modules: log lines, the program's name, and the
// unique temporary names that lock files and replacement files are first written under.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <string>
#include <string_view>

namespace Tavrin::SafeFile::detail {

// Warning and informational lines of the safe-file layer (caller's errno kept).
void log_warn(std::string_view message);
void log_info(std::string_view message);

// The program's name as shown in the process list.
std::string program_name();

// Replaces the name shown in the process list while it lives; the old name comes back after.
class ProgramNameGuard {
 public:
  explicit ProgramNameGuard(const std::string& name);
  ~ProgramNameGuard();
  ProgramNameGuard(const ProgramNameGuard&) = delete;
  ProgramNameGuard& operator=(const ProgramNameGuard&) = delete;

 private:
  std::string saved_;
  bool active_ = false;
};

// A unique temporary name beside `path` (same directory): the path, random digits, the time's
// digits reversed and the process id's digits reversed. A last component that would reach the
// file system's name limit is shortened to a hash of the name, still unique per call.
std::string temp_name_for(std::string_view path);

// Whether the process that made a temporary name (its pid and the second it was made) is gone:
// not running, a zombie, or a later process that got the same pid.
bool creator_is_gone(pid_t pid, time_t created);

// Removes the temporary names that temp_name_for(path) made beside `path` and whose creator is
// gone (a process killed while it held them). With `holds_lock_contents` a name is removed only
// when its contents name the same process id, as a temporary lock file's do. Returns how many
// were removed.
int remove_stale_temp_names(const std::string& path, bool holds_lock_contents);

// All but the last component of a path ("/" when nothing is left, "." for a bare name).
std::string dir_of(std::string_view path);
// The last component of a path.
std::string base_of(std::string_view path);

// The digits of a number in reverse order.
std::string reversed_digits(long long n);

}  // namespace Tavrin::SafeFile::detail

namespace Tavrin::SafeFile::detail {

// Opens with O_CLOEXEC and exactly the given creation permissions, whatever the umask; -1 with
// errno set on failure.
int sysopen_exact(const std::string& path, int flags, mode_t perms);

// Reads everything from the descriptor's position to its end; raises on a read error.
std::string read_all(int fd, const std::string& path);

// Writes all of `data` at the descriptor's position (retrying short and interrupted writes);
// raises IO::WriteError with the data's length.
void write_all(int fd, std::string_view data);

}  // namespace Tavrin::SafeFile::detail
