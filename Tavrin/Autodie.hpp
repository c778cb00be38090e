// Tavrin::Autodie: system calls that raise instead of returning a failure.
//
// Each function performs one system operation exactly as the plain call would and, on failure,
// raises a typed exception (Tavrin/Exception.hpp) that carries the errno ("error") and the
// operation's context (path, length, position). Every wrapper keeps the caller's errno: a
// successful call leaves errno as it was, and a failing one leaves it too (the failing errno
// travels in the exception). Paths containing NUL are refused as the kernel would refuse a
// missing file (ENOENT), before anything is touched. Every descriptor is opened close-on-exec.
//
//   Tavrin::Handle fh;
//   Tavrin::Autodie::open(fh, "<", path);           // IO::FileOpenError on failure
//   std::string data;
//   Tavrin::Autodie::read(fh, data, 4096);
//   Tavrin::Autodie::rename(tmp, path);              // IO::RenameError
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Handle.hpp"

namespace Tavrin::Autodie {

inline constexpr int _ENOENT = 2;
inline constexpr int _EEXIST = 17;
inline constexpr int _EINTR = 4;

struct Settings {
  // When true, an interrupted write is raised instead of retried.
  bool _SYSWRITE_FAIL_EINTR = false;
  // True while the program builds its start-up state: existence tests then raise, since an
  // answer taken at that time would be kept past the moment it was true.
  bool STARTING_UP = false;
};
extern Settings settings;

// --- open ---------------------------------------------------------------------------------------
// Modes: "<" read, ">" write (create, truncate), ">>" append (create), "+<" read and write,
// "+>" read and write (create, truncate), "+>>" read and append (create); a ":layer" suffix such
// as "<:raw" is accepted (handles are always raw bytes). Files are created with 0666 under the
// umask. Raises IO::FileOpenError (mode, path, error, IMMUTABLE, APPEND_ONLY). Returns 1.
//
// The pipe modes "-|" (read the command's output) and "|-" (write to its input) run a command
// without a shell: `path` is then the command, split at white space into its arguments. The
// handle keeps the child, and closing it reaps the child. Raises IO::PipeOpenError (command,
// error) when the program cannot be started. Returns the child's process id.
pid_t open(Handle& fh, std::string_view mode, std::string_view path);
// The pipe modes with an argument vector: `command` is the program, `args` its arguments.
pid_t open(Handle& fh, std::string_view mode, std::string_view command, const std::vector<std::string>& args);
// The fork modes "-|" and "|-" without a command: forks; in the parent the handle reads the
// child's standard output ("-|") or writes its standard input ("|-") and the child's id is
// returned; in the child 0 is returned (the child must end with _exit). Raises IO::ForkError.
// Any other mode without a path raises a plain error.
pid_t open(Handle& fh, std::string_view mode);
// An in-memory handle on `data` for the modes "<", ">", ">>", "+<", "+>", "+>>".
pid_t open(Handle& fh, std::string_view mode, std::shared_ptr<std::string> data);

// --- writes -------------------------------------------------------------------------------------
// One write system call of buf (from offset, at most length bytes). A negative offset counts
// from the end of buf. EINTR is retried unless _SYSWRITE_FAIL_EINTR is on. Returns the bytes
// written (a partial write is not an error). Raises IO::WriteError (error, length: the count that
// was to be written).
std::size_t syswrite_sigguard(Handle& fh, std::string_view buf,
                              std::optional<std::size_t> length = std::nullopt,
                              std::optional<long long> offset = std::nullopt);
// As syswrite_sigguard, but an interrupted write raises.
std::size_t syswrite(Handle& fh, std::string_view buf, std::optional<std::size_t> length = std::nullopt,
                     std::optional<long long> offset = std::nullopt);
// Writes every item completely (looping on short writes and EINTR). Raises IO::WriteError
// with the items' total length. Returns 1.
int print(Handle& fh, std::initializer_list<std::string_view> items);
int print(Handle& fh, std::string_view item);
// The same to the selected output handle.
int print(std::string_view item);

// The handle that print without a handle writes to (standard output unless changed).
Handle& selected_output();
// Makes fh the selected output handle (it must outlive its selection); returns the previous one.
Handle* select_output(Handle* fh);

// --- status -------------------------------------------------------------------------------------
// Whether the path exists (links followed): true, or false for ENOENT; any other failure (for
// example an unsearchable parent) raises IO::StatError (path, error). Raises while STARTING_UP.
bool exists(std::string_view path);
// As exists, without following a final symbolic link and without the start-up check.
bool exists_nofollow(std::string_view path);
// The status of a path (links followed), or of an open handle. Raises IO::StatError (error, and
// path for a path argument).
struct stat stat(std::string_view path);
struct stat stat(const Handle& fh);
// The status of a path without following a final link.
struct stat lstat(std::string_view path);

// --- positions, descriptors, files --------------------------------------------------------------
// Moves the position (whence SEEK_SET, SEEK_CUR, SEEK_END); returns the new position. Raises
// IO::FileSeekError (path, error, whence, position).
off_t seek(Handle& fh, off_t position, int whence);
// Closes the handle (reaping a pipe's child). Raises IO::CloseError (error, path: name or the
// handle's path). Returns 1.
int close(Handle& fh, std::string_view name = {});
// Raises IO::RenameError (error, source, destination). Returns 1.
int rename(std::string_view old_path, std::string_view new_path);
// Descriptor control; returns fcntl's result. Raises IO::FcntlError (error, path).
int fcntl(const Handle& fh, int function, long argument = 0);
// Raises IO::TruncateError (error, length, path). Returns 1.
int truncate(Handle& fh, off_t length);
int truncate(std::string_view path, off_t length);
// Raises IO::ChmodError (error, path, permissions). Returns 1.
int chmod(mode_t permissions, std::string_view path);
int chmod(mode_t permissions, const Handle& fh);
// A new hard link new_path to old_path. Raises IO::LinkError (error, source, destination), for
// example when new_path exists. Returns 1.
int link(std::string_view old_path, std::string_view new_path);
// Removes a file; a missing one is not an error. True when a file was removed. Raises
// IO::UnlinkError (error, path).
bool unlink_if_exists(std::string_view path);
// Reads up to length bytes into buffer (replacing its contents from offset on, offset 0 by
// default), looping until length bytes came or end of file. Returns the bytes read, 0 at end of
// file. Raises IO::FileReadError (error, path).
std::size_t read(Handle& fh, std::string& buffer, std::size_t length, std::size_t offset = 0);

// Loads the named wrappers at once ("open", "rename"...); an unknown name raises. Every wrapper
// also loads itself on its first call; Tavrin::LoadModule::module_state tells which are loaded.
void import(const std::vector<std::string>& names);

namespace detail {
// The module name of a wrapper is this prefix and the wrapper's name.
inline constexpr std::string_view CORE_PREFIX = "Tavrin::Autodie::CORE::";
// Marks the wrapper module as loaded on its first use.
void use(std::string_view module);
// Whether a path would be cut short by the kernel (it contains NUL).
inline bool has_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}
// One write to a handle (descriptor or in-memory); the plain call's result and errno.
ssize_t write_once(Handle& fh, const char* data, std::size_t len);
// One read of a handle (descriptor or in-memory), EINTR retried; the plain call's result and errno.
ssize_t read_once(Handle& fh, char* data, std::size_t len);
// open(2) with O_CLOEXEC, EINTR retried: the descriptor, or -1 with errno (ENOENT for a path
// holding a NUL, which the kernel would cut short).
int open_fd(std::string_view path, int flags, mode_t mode = 0666);
}  // namespace detail

}  // namespace Tavrin::Autodie
