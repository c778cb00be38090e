// Tavrin::QuotaMtime: when the system's quota data last changed, from the quota files at the
// top of the file systems that have user quotas switched on.
#pragma once

#include <optional>

namespace Tavrin::QuotaMtime {

// The newest modification time of the user-quota files (aquota.user, or the old quota.user),
// or nothing when no such file is found (quotas kept in hidden inodes, or none at all).
std::optional<double> get_quota_mtime();

}  // namespace Tavrin::QuotaMtime
