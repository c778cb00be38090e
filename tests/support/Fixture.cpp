/*
 * Builds throwaway directory trees that look like a small system, with account databases, home
 * folders, user files and a server configuration. The free functions do the disk work and throw
 * when a folder or file cannot be created; FixtureRoot's methods place absolute paths below the
 * root and call them. A default-constructed FixtureRoot also overrides Paths::settings.root for
 * this process.
 */
#include "tests/support/Fixture.hpp"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Tavrin/Paths.hpp"

namespace Tavrin::Test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the XXXXXX in place, so it
  // needs a writable string.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tavrin-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // Resolves symlinks in the base folder, so path_ equals what canonicalising code reports.
  char* real = realpath(tmpl.c_str(), nullptr);
  path_ = real ? real : tmpl;
  std::free(real);
  // mkdtemp creates the folder with 0700; children running under another uid must be able to enter
  // it.
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  if (!owned_) return;
  // FTW_DEPTH visits contents before their folder, and FTW_PHYS does not follow symlinks, so their
  // targets survive. The callback returns 0 even on failure, since another value would stop the
  // walk.
  nftw(
      path_.c_str(),
      [](const char* p, const struct stat* st, int flag, FTW*) {
        if (flag == FTW_DP || flag == FTW_D) {
          chmod(p, 0700);
          return rmdir(p) == 0 ? 0 : 0;
        }
        unlink(p);
        return 0;
      },
      64, FTW_DEPTH | FTW_PHYS);
  rmdir(path_.c_str());
}

void make_dirs(const std::string& path, mode_t mode) {
  std::string cur;
  std::stringstream ss(path);
  std::string part;
  if (!path.empty() && path[0] == '/') cur = "";
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    cur += "/" + part;
    // Existing folders are accepted and keep their mode; mode applies only to those created here.
    if (mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + cur);
  }
}

void write_file(const std::string& path, const std::string& content, mode_t mode) {
  auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash));
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("open " + path);
  std::size_t done = 0;
  // write may take only part of the data, so the loop continues from done.
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      close(fd);
      throw std::runtime_error("write " + path);
    }
    done += static_cast<std::size_t>(n);
  }
  // The mode given to open is cut by the umask and ignored for an existing file; fchmod sets it
  // exactly.
  fchmod(fd, mode);
  close(fd);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("read " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// dir_ is declared before root_guard_, so it exists when its path is read here and is removed only
// after the guard is gone.
FixtureRoot::FixtureRoot()
    : root_guard_(std::make_unique<Local<std::string>>(Paths::settings.root, dir_.path())) {}
FixtureRoot::FixtureRoot(const std::string& existing) : dir_(existing) {}
FixtureRoot::~FixtureRoot() = default;

// Rewrites the whole file with the line added, so mode also applies to a file that already
// existed.
void FixtureRoot::append_line(const std::string& abs, const std::string& line, mode_t mode) const {
  std::string file = path(abs);
  std::string old;
  if (access(file.c_str(), F_OK) == 0) old = read_file(file);
  write_file(file, old + line + "\n", mode);
}

FixtureRoot::Account FixtureRoot::add_account(const std::string& user, uid_t uid, gid_t gid,
                                              const std::string& user_file,
                                              const std::string& password_hash) {
  Account a{user, uid, gid, path("/home/" + user)};
  make_dirs(a.home, 0711);
  // Only root may give a folder to another uid; otherwise the home stays with the test's user.
  if (geteuid() == 0) {
    if (chown(a.home.c_str(), uid, gid) != 0) throw std::runtime_error("chown " + a.home);
  }
  append_line("/etc/passwd",
              user + ":x:" + std::to_string(uid) + ":" + std::to_string(gid) + "::" + a.home + ":/bin/bash");
  append_line("/etc/shadow", user + ":" + password_hash + ":19000:0:99999:7:::", 0600);
  append_line("/etc/group", user + ":x:" + std::to_string(gid) + ":");
  write_user_file(user, user_file.empty() ? "DNS=" + user + ".test\n" : user_file);
  return a;
}

void FixtureRoot::write_user_file(const std::string& user, const std::string& content) const {
  write_file(path("/var/tavrin/users/" + user), content, 0640);
}

void FixtureRoot::server_config(const std::string& extra_lines) const {
  make_dirs(path("/var/tavrin/users"));
  make_dirs(path("/var/tavrin/users.cache"));
  make_dirs(path("/var/tavrin/features"));
  write_file(
      path("/var/tavrin/tavrin.conf"),
      "file_upload_max_bytes=unlimited\nfile_upload_must_leave_bytes=5\nserver_locale=en\n" + extra_lines,
      0644);
}

}  // namespace Tavrin::Test
