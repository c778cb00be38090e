// Tavrin::Quota::Common: the system's user quotas, read from the kernel.
//
// The file systems are those of the mount table; one counts when the kernel answers the
// quota-information query for user quotas on it (quotas are switched on). Limits and usage of
// a user come from the per-user quota query on each such file system.
//
//   Tavrin::Quota::Common q(Map{{"user", Value("bob")}});
//   if (q.quotas_are_enabled()) Map limits = q.get_limits();  // device -> {block, inode}
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Quota {

// The single result of displayquota when the system has no user quotas.
inline constexpr const char* QUOTA_NOT_ENABLED_STRING = "n/a";

class Common {
 public:
  // One entry of the mount table, with its escapes (\040 ...) decoded.
  struct Mount {
    std::string device;
    std::string mountpoint;
    std::string fstype;
    std::string options;
  };

  struct Settings {
    // The kernel's mount table.
    std::string mounts_file = "/proc/self/mounts";
    // quotactl(2) for one file system: 0, or -1 with errno set. Unset: the kernel's, through the
    // mount point (quotactl_fd) where the kernel has it, else through the device.
    std::function<int(int cmd, const Mount& mount, int id, void* addr)> quotactl;
  };
  static Settings settings;

  // args: "user", the account whose quota is asked for.
  explicit Common(const Map& args);

  // Whether user quotas are on for at least one file system.
  bool quotas_are_enabled() const;
  // Device -> {"block": {"soft", "blocks"}, "inode": {"soft", "inodes"}} for every file system
  // with user quotas on, in device order. Soft limits are 1024-byte blocks and files (0: no
  // limit); "blocks" is the space used in 1024-byte blocks, rounded up. A count beyond the
  // signed 64-bit range stands at its top. Raises for a user without a password entry or when
  // the kernel refuses the query.
  Map get_limits() const;

  // The mount table's file systems that may hold quotas (a device path as source, or a quota
  // mount option), one per device.
  static std::vector<Mount> candidate_mounts();
  // Those with user quotas switched on.
  static std::vector<Mount> enabled_mounts();

  const std::string& user() const { return user_; }

 private:
  std::string user_;
};

// Decodes the octal escapes of a mount table field (\040 is a space).
std::string _unescape_mount_field(std::string_view field);

}  // namespace Tavrin::Quota
