// A temporary directory that becomes the well-known paths root for the test's duration, with
// helpers to build an account (home folder, user file, password data) below it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "Tavrin/Local.hpp"

namespace Tavrin::Test {

// A fresh temporary directory, removed with everything below it when the object ends.
class TempDir {
 public:
  TempDir();
  // An existing directory that is kept when the object ends.
  explicit TempDir(std::string existing) : path_(std::move(existing)), owned_(false) {}
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
  bool owned_ = true;
};

// Writes a file (creating its folders), with the given mode.
void write_file(const std::string& path, const std::string& content, mode_t mode = 0644);
std::string read_file(const std::string& path);
void make_dirs(const std::string& path, mode_t mode = 0755);

// A fixture root: a temporary directory that Tavrin::Paths uses as root while this lives.
class FixtureRoot {
 public:
  FixtureRoot();
  // An existing directory used as it is, and kept; the paths root of this process is left
  // alone (for a program whose root is built in).
  explicit FixtureRoot(const std::string& existing);
  ~FixtureRoot();
  const std::string& root() const { return dir_.path(); }
  // The real path of an absolute well-known path below the root.
  std::string path(const std::string& abs) const { return dir_.path() + abs; }
  void write(const std::string& abs, const std::string& content, mode_t mode = 0644) const {
    write_file(path(abs), content, mode);
  }

  // An account: an entry in etc/passwd (its home field is the real home folder), etc/shadow
  // (mode 0600, with the given password hash) and etc/group below the root, a home folder owned
  // by uid/gid (owner change only when running as root), and a user file of KEY=VALUE lines
  // (default: DNS=<user>.test).
  struct Account {
    std::string user;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;  // real path of the home folder
  };
  Account add_account(const std::string& user, uid_t uid, gid_t gid, const std::string& user_file = "",
                      const std::string& password_hash = "!");
  // Replaces an account's user file.
  void write_user_file(const std::string& user, const std::string& content) const;
  // The server configuration skeleton: tavrin.conf with the given KEY=VALUE lines after a few
  // defaults, and the folders the account context expects (users, users cache, features).
  void server_config(const std::string& extra_lines = "") const;
  // Appends a line to a file below the root (creating it with the given mode).
  void append_line(const std::string& abs, const std::string& line, mode_t mode = 0644) const;

 private:
  TempDir dir_;
  std::unique_ptr<Local<std::string>> root_guard_;
};

}  // namespace Tavrin::Test
