/*
 * Finds the file systems in the mount table that may carry user quotas, asks the kernel which have
 * them switched on, and reads one account's usage and soft limits there. get_limits and
 * quotas_are_enabled both start from enabled_mounts, which filters candidate_mounts. Nothing is
 * cached, so each call reads the table and queries the kernel again. Queries go through
 * call_quotactl, where the process-wide settings can put another function in place of the system
 * call.
 */
#include "Tavrin/Quota/Common.hpp"

#include <fcntl.h>
#include <sys/quota.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <set>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/PwCache.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Quota {

Common::Settings Common::settings;

namespace {

// Mount options that ask for user quotas (ext*, xfs, tmpfs, the old generic one).
bool has_user_quota_option(std::string_view options) {
  // Options are compared whole, so "noquota" does not pass for "quota". Only usrjquota= is matched
  // by its start, because a file name follows it.
  for (std::string_view opt : StringFunc::split(options, ','))
    if (opt == "usrquota" || opt == "quota" || opt == "uquota" || opt == "uqnoenforce" ||
        opt == "qnoenforce" || opt.starts_with("usrjquota="))
      return true;
  return false;
}

int system_quotactl(int cmd, const Common::Mount& mount, int id, void* addr) {
#ifdef SYS_quotactl_fd
  // The open mount point identifies the file system without a device path, which a tmpfs does not
  // have. A failed open or ENOSYS falls through to the device-based call below; any other error is
  // final.
  int fd = ::open(mount.mountpoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    long rc = ::syscall(SYS_quotactl_fd, fd, static_cast<unsigned>(cmd), id, addr);
    // Taken before close, which may overwrite errno.
    int err = errno;
    ::close(fd);
    if (rc == 0 || err != ENOSYS) {
      errno = err;
      return rc == 0 ? 0 : -1;
    }
  }
#endif
  return ::quotactl(cmd, mount.device.c_str(), id, static_cast<caddr_t>(addr));
}

int call_quotactl(int cmd, const Common::Mount& mount, int id, void* addr) {
  return Common::settings.quotactl ? Common::settings.quotactl(cmd, mount, id, addr)
                                   : system_quotactl(cmd, mount, id, addr);
}

// The kernel counts in unsigned 64 bits, our figures are signed: a count beyond their range stands
// at its top rather than turning negative.
long long figure(std::uint64_t count) {
  constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
  return static_cast<long long>(std::min(count, top));
}

bool user_quotas_on(const Common::Mount& mount) {
  // Any failure counts as quotas being off, whatever the errno.
  struct dqinfo info {};
  return call_quotactl(QCMD(Q_GETINFO, USRQUOTA), mount, 0, &info) == 0;
}

}  // namespace

std::string _unescape_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape needs three characters after the backslash. In My\040Disk the digits 040 give 32,
    // a space, and i moves past them. Text that is not octal, or a value above 255 such as \777
    // (511), is copied unchanged.
    if (field[i] == '\\' && i + 3 < field.size()) {
      std::string_view oct = field.substr(i + 1, 3);
      bool ok = true;
      int v = 0;
      for (char c : oct) {
        if (c < '0' || c > '7') ok = false;
        v = v * 8 + (c - '0');
      }
      if (ok && v < 256) {
        out.push_back(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

Common::Common(const Map& args) {
  if (const Value* u = args.find("user")) user_ = to_text(*u);
}

std::vector<Common::Mount> Common::candidate_mounts() {
  ErrnoGuard keep_errno;
  std::vector<Mount> mounts;
  auto text = LoadFile::loadbinfile(settings.mounts_file);
  if (!text) return mounts;
  std::set<std::string> seen;
  for (std::string_view line : StringFunc::lines(*text)) {
    // device, mount point, type, options (then dump and pass, unused)
    auto fields = StringFunc::split(line, ' ', {.drop_empty = true});
    if (fields.size() < 4) continue;
    // Decoding comes after the split, so an escaped space inside a path cannot break the field in
    // two.
    Mount m{_unescape_mount_field(fields[0]), _unescape_mount_field(fields[1]), std::string(fields[2]),
            std::string(fields[3])};
    if (!m.device.starts_with('/') && !has_user_quota_option(m.options)) continue;
    // A bind mount repeats its device; its quota is the same.
    if (!seen.insert(m.device).second) continue;
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::vector<Common::Mount> Common::enabled_mounts() {
  ErrnoGuard keep_errno;
  std::vector<Mount> on;
  for (auto& m : candidate_mounts())
    if (user_quotas_on(m)) on.push_back(std::move(m));
  return on;
}

bool Common::quotas_are_enabled() const {
  return !enabled_mounts().empty();
}

Map Common::get_limits() const {
  ErrnoGuard keep_errno;
  // A missing "user" argument leaves the name empty, which is refused here whatever the lookup
  // returned.
  auto uid = PwCache::getpwnam_uid(user_);
  if (user_.empty() || !uid) throw_exception<Exceptions::UserNotFound>(Map{{"name", Value(user_)}});
  // The sorted map gives the result its device order.
  std::map<std::string, Map> by_device;
  for (const auto& m : enabled_mounts()) {
    struct dqblk q {};
    if (call_quotactl(QCMD(Q_GETQUOTA, USRQUOTA), m, static_cast<int>(*uid), &q) != 0) {
      int err = errno;
      // Switched off since it was listed.
      if (err == ESRCH) continue;
      throw_exception<Exceptions::SystemCall>(Map{{"error", Value(err)}});
    }
    // Rounded up without the sum that wraps near the top of the range.
    const std::uint64_t blocks = q.dqb_curspace / 1024 + (q.dqb_curspace % 1024 != 0 ? 1 : 0);
    by_device[m.device] = Map{
        {"block", Value::map({{"soft", Value(figure(q.dqb_bsoftlimit))}, {"blocks", Value(figure(blocks))}})},
        {"inode",
         Value::map({{"soft", Value(figure(q.dqb_isoftlimit))}, {"inodes", Value(figure(q.dqb_curinodes))}})},
    };
  }
  Map limits;
  for (auto& [device, entry] : by_device) limits.set(device, Value(std::move(entry)));
  return limits;
}

}  // namespace Tavrin::Quota
