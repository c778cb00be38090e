/*
 * Asks the kernel with F_GETFD whether a handle's descriptor is still open, so a descriptor closed
 * behind the handle's back counts as closed too.
 */
#include "Tavrin/FHUtils/OS.hpp"

#include <fcntl.h>

#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin::FHUtils::OS {

bool is_os_filehandle(const Handle& fh) {
  ErrnoGuard keep;
  return fh.fd() != -1 && ::fcntl(fh.fd(), F_GETFD) != -1;
}

bool is_os_filehandle(const Value& value) {
  if (!value.is_object() || !value.object()) return false;
  const auto* fh = dynamic_cast<const Handle*>(value.object().get());
  return fh != nullptr && is_os_filehandle(*fh);
}

}  // namespace Tavrin::FHUtils::OS
