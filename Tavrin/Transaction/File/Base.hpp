// Tavrin::Transaction::File::Base: a locked read-write file transaction. It opens one file under
// the full lock (dot lock and exclusive kernel lock), loads its data on first use, saves it by
// rewriting the changed tail in place or by an atomic replacement, and closes and releases the
// lock. Dropping an open transaction closes it. Flavours (Raw) supply the data handling.
//
// The file's folder is reached as FileUtils::Folder walks a path (links of the effective user or
// of root are followed, at the name too; another user's link refuses the open with ELOOP), and
// the file, its lock file, a replacement and the release all act in that folder from then on.
//
// An in-place save that fails half-way (a full file system, the file-size limit) puts the old
// contents back and reports the failure. When even that fails, the save says so and the file
// stays incomplete: every later save and close first tries again, and the lock is not released
// until the file is whole.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Tavrin/Expected.hpp"
#include "Tavrin/SafeFile.hpp"
#include "Tavrin/Transaction/File/BaseReader.hpp"

namespace Tavrin::Transaction::File {

struct Settings {
  double DEFAULT_TRANSACTION_LOCK_WAIT_TIME = 300;
};
extern Settings settings;
constexpr double MIN_TRANSACTION_LOCK_WAIT_TIME = 30;

struct Options {
  std::string path;
  std::optional<mode_t> permissions;    // default 0600
  std::optional<double> lock_waittime;  // default 300, at least 30
  std::optional<int> sysopen_flags;     // default O_CREAT
  std::optional<std::pair<uid_t, gid_t>> ownership;
  bool restore_original_permissions = false;
};

struct SaveOptions {
  std::optional<std::size_t> offset;
  // Checks the written temporary file; false keeps the old file and fails the save. Forces a
  // replacement save.
  std::function<bool(const std::string& temp_path)> validate_cr;
  std::optional<time_t> mtime;
  std::optional<time_t> minimum_mtime;
  bool signals_already_deferred = false;
  // Called between save and close by save_and_close with the save's error (empty on success).
  std::function<void(const std::string& save_error)> do_between;
};

class Base : public BaseReader {
 public:
  ~Base() override;
  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;

  bool close_or_die();
  bool save_and_close_or_die(const SaveOptions& opts = {});
  // The forms above that never raise: nothing, or the error's text.
  Expected<void> save(const SaveOptions& opts = {});
  Expected<void> close();
  Expected<void> abort() { return close(); }
  Expected<void> save_and_close(const SaveOptions& opts = {});
  virtual bool save_or_die(const SaveOptions& opts = {}) = 0;

  const std::string& get_path() const { return path_; }
  const Handle& get_fh() const { return fh_; }
  // Modification time of the current handle's file.
  std::optional<time_t> get_mtime() const;
  std::optional<time_t> get_original_mtime() const { return original_mtime_; }
  int path_is_newer() const;

  // Writes the data through fd from the offset; returns its result.
  using WriteCr = std::function<bool(int fd, std::size_t offset)>;
  // Saves in place (positive offset, no validator) or by replacement.
  bool _save_or_die(const SaveOptions& opts, std::size_t offset, const WriteCr& write_cr);

 protected:
  // Opens the file under the lock; false when it does not exist and may not be created.
  explicit Base(const Options& opts);
  bool opened() const { return opened_; }
  const Handle& data_handle() const { return fh_; }
  std::string describe_path() const override { return path_; }
  void _set_permissions(int fd, mode_t perms, const std::optional<std::pair<uid_t, gid_t>>& ownership,
                        std::optional<mode_t> current = std::nullopt);
  void _reset_deferred_signals();

  // The bytes an in-place save overwrites: the file's length and its tail from the offset.
  struct OldTail {
    off_t offset = 0;
    off_t length = 0;
    std::string bytes;
  };
  OldTail _read_old_tail(off_t offset);
  // Truncates to the old length, then rewrites the old tail; false with errno on failure.
  bool _put_back(const OldTail& old);
  // A failed in-place save: puts the old contents back and rethrows the failure, or, when that
  // is impossible, keeps them for a later attempt and raises saying the file is incomplete.
  [[noreturn]] void _fail_in_place(OldTail old, const std::exception_ptr& failure);
  // Puts back the old contents of an earlier failed save, or raises while that is impossible.
  void _mend_or_die();
  [[noreturn]] void _raise_incomplete(const std::string& why, int put_back_errno);

 private:
  std::string path_;
  pid_t original_pid_ = 0;
  uid_t original_euid_ = 0;
  Handle fh_;
  // The file's folder, opened when the transaction began, and the file's name in it: the lock
  // file, the replacement and the release all act there.
  Handle dir_;
  std::string name_;
  SafeFile::LockResult lock_;
  std::optional<std::pair<uid_t, gid_t>> ownership_;
  bool restore_original_permissions_ = false;
  mode_t permissions_ = 0600;
  mode_t original_permissions_ = 0600;
  std::optional<std::pair<uid_t, gid_t>> original_ownership_;
  Options opts_;
  std::optional<time_t> original_mtime_;
  struct Defer;
  std::unique_ptr<Defer> defer_;
  // Set while the file is incomplete after a failed in-place save; the lock stays until the old
  // contents are back.
  std::optional<OldTail> incomplete_;
  bool opened_ = false;
};

}  // namespace Tavrin::Transaction::File
