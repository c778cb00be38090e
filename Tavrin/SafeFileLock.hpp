// Tavrin::SafeFileLock: one lock file of the dot-lock protocol (Tavrin/SafeFile.hpp): which lock
// file, which file it protects, the lock file's open handle, and the identity (inode and
// modification time) the lock file had when this process installed it. Release compares that
// identity with the disk before removing anything.
//
// The module also writes and reads the lock file format: the holder's process id and a line
// feed, then the holder's program name and a line feed.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <optional>
#include <string>

#include "Tavrin/Handle.hpp"

namespace Tavrin {

namespace SafeFile {
// The open-file handle of the safe-file layer.
using Handle = ::Tavrin::Handle;

// Removes a temporary lock name when it ends (keeping the caller's errno). A failed removal
// other than "no such file" is warned about, unless the no-permission skip setting was on at
// creation or the remover was inherited by a forked child.
class _temp {
 public:
  explicit _temp(std::string path);
  ~_temp();
  _temp(const _temp&) = delete;
  _temp& operator=(const _temp&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool skip_warn_;
  pid_t pid_;
};
}  // namespace SafeFile

class SafeFileLock;
using SafeFileLockPtr = std::shared_ptr<SafeFileLock>;

class SafeFileLock {
 public:
  // Most of a lock file that is ever read.
  static constexpr std::size_t MAX_LOCKFILE_SIZE = 8192;
  // Stands for an empty program name or an empty third field.
  static constexpr const char* PLACEHOLDER = "unknown";

  // A lock for `lock_path`. With an open handle the lock contents are first written through it,
  // and the identity is then taken from it. `protected_path` is empty for a lock adopted from a
  // bare lock path.
  static SafeFileLockPtr create(std::string lock_path, Handle handle,
                                std::optional<std::string> protected_path);
  // A lock not yet holding anything: no handle, no identity, no remover.
  static SafeFileLockPtr new_before_lock(std::string lock_path, std::string protected_path);

  ~SafeFileLock();
  SafeFileLock(const SafeFileLock&) = delete;
  SafeFileLock& operator=(const SafeFileLock&) = delete;

  // Stores the temporary lock file's handle and its remover and records its identity.
  SafeFileLock& set_filehandle_and_unlinker_after_lock(Handle handle,
                                                       std::unique_ptr<SafeFile::_temp> remover);
  SafeFileLock& set_filehandle(Handle handle);

  const std::string& get_path() const { return lock_path_; }
  // The protected file; raises when the lock was adopted from a bare lock path.
  const std::string& get_path_to_file_being_locked() const;
  bool has_protected_path() const { return protected_path_.has_value(); }
  const Handle& get_filehandle() const { return handle_; }
  bool has_filehandle() const { return has_handle_; }
  ino_t get_inode() const { return ino_; }
  // Modification time in whole seconds; get_mtime_ts() has the full precision.
  time_t get_mtime() const { return mtime_.tv_sec; }
  const timespec& get_mtime_ts() const { return mtime_; }

  struct PathFhInodeMtime {
    const std::string& path;
    const SafeFile::Handle& fh;
    ino_t inode;
    time_t mtime;
  };
  PathFhInodeMtime get_path_fh_inode_mtime() const { return {lock_path_, handle_, ino_, mtime_.tv_sec}; }

  // Status of the handle when it is open, else of the lock path (following links).
  std::optional<struct stat> stat_ar() const;
  // As stat_ar, but the lock path's own status when there is no open handle.
  std::optional<struct stat> lstat_ar() const;

  // Closes the handle: the result of closing it. Without a handle the remover is dropped and
  // the result is nothing.
  std::optional<bool> close();

  // Writes the lock contents through fd in one write; on failure closes fd, removes `path`
  // and raises IO::LockWriteError.
  static int write_lock_contents(Handle& fh, const std::string& path);

  struct Contents {
    std::string pid;  // the first run of digits of the first line; empty when there is none
    std::string name;
    std::string rest;
    Handle fh;
  };
  // The contents of a lock file, or nothing when it does not exist. Raises on other failures.
  static std::optional<Contents> fetch_lock_contents_if_exists(const std::string& path);
  // Parses lock file bytes into (pid, name, rest).
  static Contents parse_lock_contents(std::string_view bytes);

  // Whether a live lock object of this process holds the lock file with this identity.
  static bool is_held_by_this_process(dev_t dev, ino_t ino);

 private:
  SafeFileLock() = default;
  void record_identity();

  std::string lock_path_;
  Handle handle_;
  bool has_handle_ = false;
  std::optional<std::string> protected_path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  timespec mtime_{};
  std::unique_ptr<SafeFile::_temp> remover_;
};

}  // namespace Tavrin
