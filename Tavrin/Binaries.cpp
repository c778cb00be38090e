#include "Tavrin/Binaries.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

#include "Tavrin/Carp.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::Binaries {

Settings settings;

namespace {

// The program whose folder moved between systems, and the file that tells where it is.
constexpr std::string_view kMovedProgram = "nscd";
constexpr const char* kMovedProgramTest = "/usr/bin/nscd";

struct Group {
  const char* folder;
  std::initializer_list<const char*> names;
};

void add(Locations& to, const Group& group) {
  for (const char* name : group.names) to[name] = group.folder;
}

const Locations& static_product_table() {
  static const Locations table = [] {
    Locations t;
    add(t, {TAVRIN_SCRIPT_RUNTIME_BIN,
            {"perl", "perldoc", "cpan", "prove", "pod2text", "pod2man", "h2xs", "piconv", "json_pp", "enc2xs",
             "corelist"}});
    add(t, {TAVRIN_SCRIPT_RUNTIME_SBIN, {"plackup", "starman"}});
    add(t, {THIRD_PARTY_BIN,
            {"git", "git-shell", "git-upload-pack", "git-receive-pack", "git-upload-archive", "node", "npm",
             "npx", "wp", "imapsync", "redis-cli"}});
    add(t, {SYSTEM_BIN, {"python3"}});
    add(t, {LOCAL_BIN, {"wkhtmltopdf"}});
    return t;
  }();
  return table;
}

constexpr const char* kPhpPrograms[] = {"php",  "php-cgi", "pear",       "peardev",
                                        "pecl", "phar",    "php-config", "phpize"};

// The PHP program folder, worked out once per process.
struct PhpBinMemo {
  std::optional<std::string> dir;
  void clear() { dir.reset(); }
} php_bin_memo;
ProcessStateRegistrar php_bin_registrar("Tavrin::Binaries PHP program folder", [] { php_bin_memo.clear(); });

const std::string& php_bin_dir() {
  if (!php_bin_memo.dir) php_bin_memo.dir = get_php_3rdparty_dir() + "bin";
  return *php_bin_memo.dir;
}

bool executable(const std::string& file) {
  ErrnoGuard keep;
  return ::faccessat(AT_FDCWD, file.c_str(), X_OK, AT_EACCESS) == 0;
}

bool exists(const std::string& file) {
  ErrnoGuard keep;
  struct stat st;
  return ::stat(file.c_str(), &st) == 0;
}

bool lexists(const std::string& file) {
  ErrnoGuard keep;
  struct stat st;
  return ::lstat(file.c_str(), &st) == 0;
}

bool is_link(const std::string& file) {
  ErrnoGuard keep;
  struct stat st;
  return ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> link_target(const std::string& file) {
  ErrnoGuard keep;
  char buf[4096];
  const ssize_t n = ::readlink(file.c_str(), buf, sizeof buf);
  if (n < 0 || static_cast<std::size_t>(n) == sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  for (const auto& item : list)
    if (item == name) return true;
  return false;
}

// The folder a product program is found in (PHP programs first), else nothing.
std::optional<std::string> product_folder(std::string_view name) {
  const std::string key(name);
  Locations dynamic = dynamic_vars();
  if (auto it = dynamic.find(key); it != dynamic.end()) return it->second;
  for (auto it = settings._OVERRIDES.rbegin(); it != settings._OVERRIDES.rend(); ++it)
    if (it->first == key) return it->second;
  const Locations& table = static_product_table();
  if (auto it = table.find(key); it != table.end()) return it->second;
  return std::nullopt;
}

std::string join(const std::string& folder, std::string_view name) {
  return Paths::rooted(folder) + "/" + std::string(name);
}

}  // namespace

std::optional<std::string> path(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (auto folder = product_folder(name)) return join(*folder, name);
  const Locations& system = system_bin_locations();
  if (auto it = system.find(std::string(name)); it != system.end()) return join(it->second, name);
  if (auto folder = dynamic_bin_location(name)) return join(*folder, name);
  throw_raw<Exceptions::Generic>(
      Carp::safe_longmess("Unknown program \"" + std::string(name) + "\" has no location"));
}

std::optional<std::string> get_prefix(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto folder = product_folder(name);
  if (!folder) return std::nullopt;
  std::string out = Paths::rooted(*folder);
  constexpr std::string_view kBin = "/bin";
  if (out.size() >= kBin.size() && std::string_view(out).substr(out.size() - kBin.size()) == kBin)
    out.resize(out.size() - kBin.size());
  return out;
}

std::string get_php_version(bool flat) {
  const int version =
      executable(Paths::rooted(std::string(TAVRIN_PHP_BIN) + "/php")) ? PHP_MAJOR : PHP_LEGACY_MAJOR;
  std::string digits = std::to_string(version);
  if (flat) return digits;
  return digits.substr(0, 1) + "." + digits.substr(1);
}

std::string get_php_3rdparty_dir() {
  return std::string(THIRD_PARTY) + "/php/" + get_php_version(true) + "/";
}

Locations dynamic_vars() {
  Locations out;
  for (const char* name : kPhpPrograms) out[name] = php_bin_dir();
  return out;
}

Locations _get_thirdparty_binary_locations_static() {
  Locations out = static_product_table();
  for (const auto& [name, folder] : settings._OVERRIDES) out[name] = folder;
  return out;
}

Locations thirdparty_binary_locations() {
  Locations out = _get_thirdparty_binary_locations_static();
  for (const auto& [name, folder] : dynamic_vars()) out[name] = folder;
  return out;
}

const Locations& system_bin_locations() {
  static const Locations table = [] {
    Locations t;
    add(t, {SYSTEM_BIN,
            {"at",     "atq",     "atrm",      "base64",  "bzip2",  "chattr",  "clamdscan", "cmp",
             "column", "crontab", "curl",      "cut",     "diff",   "dig",     "dirname",   "du",
             "env",    "expr",    "file",      "find",    "gpg",    "head",    "host",      "iconv",
             "id",     "install", "lsattr",    "lsof",    "md5sum", "mysql",   "mysqldump", "nice",
             "nohup",  "openssl", "patch",     "pgrep",   "pkill",  "quota",   "readlink",  "realpath",
             "rsync",  "scp",     "sha256sum", "sort",    "split",  "sqlite3", "ssh",       "ssh-keygen",
             "stat",   "tail",    "tee",       "timeout", "tr",     "unzip",   "wc",        "zip"}});
    add(t,
        {SYSTEM_SBIN,
         {"chpasswd", "edquota", "groupadd", "groupdel", "logrotate", "named-checkzone", "nologin", "pwconv",
          "repquota", "rndc", "sendmail", "setquota", "useradd", "userdel", "usermod", "xfs_quota"}});
    add(t, {CENTOS6_BIN,
            {"bash", "cat", "chmod", "chown", "cp",    "date", "df", "echo", "egrep", "gzip", "hostname",
             "kill", "ln",  "ls",    "mkdir", "mount", "mv",   "ps", "rm",   "sed",   "tar",  "touch"}});
    add(t, {CENTOS6_SBIN,
            {"blkid",    "e2label", "fdisk",   "hwclock",  "ifconfig", "ip",       "ip6tables",  "iptables",
             "ldconfig", "losetup", "lsmod",   "mkfs",     "mkswap",   "modprobe", "quotacheck", "quotaoff",
             "quotaon",  "reboot",  "service", "shutdown", "swapon",   "sysctl",   "tune2fs"}});
    add(t, {THIRD_PARTY_BIN, {"composer"}});
    return t;
  }();
  return table;
}

std::optional<std::string> dynamic_bin_location(std::string_view name) {
  if (name.empty()) throw_raw<Exceptions::Generic>("The program name is required.");
  if (name == kMovedProgram)
    return std::string(exists(Paths::rooted(kMovedProgramTest)) ? SYSTEM_BIN : SYSTEM_SBIN);
  return std::nullopt;
}

const std::vector<std::string>& optional_binaries() {
  static const std::vector<std::string> names = {"imapsync", "redis-cli", "starman", "wkhtmltopdf"};
  return names;
}

const std::vector<std::string>& binaries_to_symlink_into_system_bin() {
  static const std::vector<std::string> names = {"git", "git-receive-pack", "git-shell", "git-upload-archive",
                                                 "git-upload-pack"};
  return names;
}

const std::map<std::string, std::string>& thirdparty_binary_names() {
  static const std::map<std::string, std::string> names;
  return names;
}

bool symlink_into_3rdparty_bin() {
  ErrnoGuard keep;
  bool ok = true;
  const std::string bin_dir = Paths::rooted(THIRD_PARTY_BIN);
  for (const auto& [name, folder] : thirdparty_binary_locations()) {
    if (folder == THIRD_PARTY_BIN || folder == SYSTEM_BIN) continue;
    const auto renamed = thirdparty_binary_names().find(name);
    const std::string real =
        join(folder, renamed == thirdparty_binary_names().end() ? name : renamed->second);
    if (!exists(real)) {
      if (!contains(optional_binaries(), name)) LOG("Cannot find the program to link: " + name);
      continue;
    }
    const std::string link = bin_dir + "/" + name;
    if (lexists(link)) {
      const bool linked = is_link(link);
      const auto old = linked ? link_target(link) : std::nullopt;
      if (linked && old && *old == real) continue;
      LOG("Removing " + link + " (" +
          (old ? "was a link to " + *old : std::string("not a link to the program")) + ")");
      ::unlink(link.c_str());
    }
    LOG("Linking " + link + " to " + real);
    if (::symlink(real.c_str(), link.c_str()) != 0) {
      LOG("Failed to link " + link + ": " + errno_text(errno));
      ok = false;
    }
  }
  return ok;
}

bool symlink_thirdparty_into_system_bin() {
  ErrnoGuard keep;
  bool ok = true;
  for (const auto& name : binaries_to_symlink_into_system_bin()) {
    const std::string link = Paths::rooted(SYSTEM_BIN) + "/" + name;
    std::optional<std::string> program;
    try {
      program = path(name);
    } catch (...) {
      program.reset();
    }
    if (lexists(link) || !program || !executable(*program)) continue;
    LOG("Linking " + link + " to " + *program);
    if (::symlink(program->c_str(), link.c_str()) != 0) {
      LOG("Failed to link " + link + ": " + errno_text(errno));
      ok = false;
    }
  }
  return ok;
}

void LOG(std::optional<std::string_view> text) {
  if (!settings.VERBOSE || !text) return;
  ErrnoGuard keep;
  std::fwrite(text->data(), 1, text->size(), settings.out);
  std::fputc('\n', settings.out);
  std::fflush(settings.out);
}

}  // namespace Tavrin::Binaries
