// Tavrin::FileUtils::Write: whole-file writes that never leave a partial file at the target.
//
// The contents go to a new temporary file beside the target, created exclusively with exactly
// the requested permissions (whatever the umask); the temporary file is then renamed over the
// target (overwrite) or hard-linked to it (write, which fails when the target exists). Readers
// see the complete old file or the complete new one. A target that is a symbolic link is
// followed to the file the chain leads to, which is replaced; the link stays. Only links of the
// writer or of root are followed: a link of another user (an account's link in its home, met
// by a root writer) is itself replaced. The options may say not to follow a link at the target.
// The folders on the way follow the same rule (FileUtils::Folder): a link of another user there
// fails the write (IO::TempFileCreateError, ELOOP), and the new file is made and installed
// relative to the folder opened, so that a folder renamed or swapped meanwhile changes nothing.
//
// Where the file system allows, the new file has no name until it is complete (O_TMPFILE), and a
// named temporary file is held locked by its writer: a writer that was killed leaves at most a
// name that nobody holds, and the next writer of the target removes it.
//
//   Tavrin::FileUtils::Write::overwrite(path, text, 0640);
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <concepts>
#include <functional>
#include <string>
#include <string_view>

#include "Tavrin/Handle.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::FileUtils::Write {

inline constexpr mode_t DEFAULT_PERMS = 0600;

struct Settings {
  int MAX_TMPFILE_CREATE_ATTEMPTS = 1024;
  int Errno_EEXIST = 17;
  // Write into a file without a name (O_TMPFILE) where the file system allows, naming it only
  // when it is complete; off, every temporary file is named from its creation on.
  bool UNNAMED_TEMPORARIES = true;
};
extern Settings settings;

struct Options {
  // Called with the temporary file's handle after the contents are written and before the
  // file is installed. Permissions are then DEFAULT_PERMS.
  std::function<void(Handle&)> before_installation;
  // False: a symbolic link at the target is replaced itself instead of being followed, for a
  // file in a folder where someone else may put a link in its place (the folders on the way
  // keep their rule).
  bool follow_link = true;
};

// Installs contents at target, replacing what is there. Returns the new file's handle, still
// open for writing and now at the target path. Raises on failure (IO::TempFileCreateError,
// IO::WriteError, IO::RenameError...); the target is then untouched and no temporary file stays.
Handle overwrite(std::string_view target, std::string_view contents, mode_t permissions = DEFAULT_PERMS);
Handle overwrite(std::string_view target, std::string_view contents, const Options& options);
// Contents as a value: a scalar's text (undefined counts as empty); a list, map or object
// raises InvalidParameter. (Only a Value itself picks this form; strings take the one above.)
Handle _overwrite_value(std::string_view target, const Value& contents, mode_t permissions);
template <class V>
requires std::same_as<V, Value> Handle overwrite(std::string_view target, const V& contents,
                                                 mode_t permissions = DEFAULT_PERMS) {
  return _overwrite_value(target, contents, permissions);
}
// As overwrite, but the target must not exist: raises IO::LinkError (EEXIST) when it does.
Handle write(std::string_view target, std::string_view contents, mode_t permissions = DEFAULT_PERMS);
Handle write(std::string_view target, std::string_view contents, const Options& options);
Handle _write_value(std::string_view target, const Value& contents, mode_t permissions);
template <class V>
requires std::same_as<V, Value> Handle write(std::string_view target, const V& contents,
                                             mode_t permissions = DEFAULT_PERMS) {
  return _write_value(target, contents, permissions);
}
// As overwrite; a failure is logged as a warning and gives false.
bool overwrite_no_exceptions(std::string_view target, std::string_view contents,
                             mode_t permissions = DEFAULT_PERMS);
bool overwrite_no_exceptions(std::string_view target, std::string_view contents, const Options& options);
// As overwrite, for the entry `name` (one path component) of the open folder dirfd: the new file
// is made in that folder and renamed over the name relative to it, so that nothing is resolved
// by path. Whatever the name is (a symbolic link included) is replaced, never followed. The
// permissions are applied exactly; `options` may add the installation callback.
Handle overwrite_at(int dirfd, std::string_view name, std::string_view contents, mode_t permissions,
                    const Options& options = {});
// Rewrites the file behind fh in place: to the start, write everything, truncate there. 1.
int write_fh(Handle& fh, std::string_view contents);

// While it lives, hitting the file-size limit (RLIMIT_FSIZE) fails the write with EFBIG instead
// of ending the process with SIGXFSZ, so that the writer can clean up.
class SizeLimitFailsWrites {
 public:
  SizeLimitFailsWrites();
  ~SizeLimitFailsWrites();
  SizeLimitFailsWrites(const SizeLimitFailsWrites&) = delete;
  SizeLimitFailsWrites& operator=(const SizeLimitFailsWrites&) = delete;

 private:
  struct sigaction old_ {};
  bool active_ = false;
};

// The temporary name for target: beside it, its leaf prefixed with ".tmp-", a random number
// and "." (shortened so that the name fits the file system's name limit).
std::string _tmp_name(std::string_view target);
// Removes the temporary files of target left by writers that were killed: those that no
// writer holds locked (an empty one only after a grace period). Returns how many were removed.
int _remove_stale_tmpfiles(std::string_view target);
// Writes everything with signal-safe writes; a write that reports 0 bytes raises. Nothing for
// empty contents.
void _write_fh(Handle& fh, std::string_view contents);

}  // namespace Tavrin::FileUtils::Write
