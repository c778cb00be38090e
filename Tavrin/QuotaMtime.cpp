/*
 * Checks the top directory of each mount with user quotas on and keeps the latest file time found.
 */
#include "Tavrin/QuotaMtime.hpp"

#include <sys/stat.h>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Quota/Common.hpp"

namespace Tavrin::QuotaMtime {

std::optional<double> get_quota_mtime() {
  ErrnoGuard keep_errno;
  std::optional<double> newest;
  for (const auto& m : Quota::Common::enabled_mounts()) {
    for (const char* name : {"/aquota.user", "/quota.user"}) {
      struct stat st;
      if (::stat((m.mountpoint + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      double t = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
      if (!newest || t > *newest) newest = t;
      // The first regular file ends the search on this mount, so quota.user counts only where
      // aquota.user is absent.
      break;
    }
  }
  return newest;
}

}  // namespace Tavrin::QuotaMtime
