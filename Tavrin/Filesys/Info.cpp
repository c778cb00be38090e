/*
 * Asks statvfs, or the function installed in settings, about a path and converts the available
 * blocks to 1024-byte units.
 */
#include "Tavrin/Filesys/Info.hpp"

#include <cerrno>
#include <string>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"

namespace Tavrin::Filesys::Info {

Settings settings;

Map filesystem_info(std::string_view path) {
  ErrnoGuard keep_errno;
  const std::string p(path);
  struct statvfs st {};
  // A NUL inside the path would cut the C string short and query another path, so it fails with
  // EINVAL.
  int rc = p.find('\0') != std::string::npos ? (errno = EINVAL, -1)
           : settings.statvfs                ? settings.statvfs(p.c_str(), &st)
                                             : ::statvfs(p.c_str(), &st);
  if (rc != 0) throw_exception<Exceptions::IO::StatError>(Map{{"path", Value(p)}, {"error", Value(errno)}});
  // f_bsize stands in when f_frsize is 0. With a unit of 4096, 10 blocks give 40.
  const unsigned long unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  // Blocks held back for the superuser are no use to the account.
  const long double bytes = static_cast<long double>(st.f_bavail) * unit;
  return Map{{"blocks_free", Value(static_cast<long long>(bytes / 1024))}};
}

}  // namespace Tavrin::Filesys::Info
