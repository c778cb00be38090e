/*
 * Reads a handle's status flags through Autodie::fcntl, then tests or rewrites O_NONBLOCK alone.
 */
#include "Tavrin/FHUtils/Blocking.hpp"

#include <fcntl.h>

#include "Tavrin/Autodie.hpp"

namespace Tavrin::FHUtils::Blocking {
namespace {

int set_flag(const Handle& fh, bool non_blocking) {
  int flags = Autodie::fcntl(fh, F_GETFL);
  // Other flags, such as O_APPEND, are carried over, because F_SETFL replaces the whole set of
  // them.
  int wanted = non_blocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags) Autodie::fcntl(fh, F_SETFL, wanted);
  return 1;
}

}  // namespace

int set_non_blocking(const Handle& fh) {
  return set_flag(fh, true);
}
int set_blocking(const Handle& fh) {
  return set_flag(fh, false);
}
int is_set_to_block(const Handle& fh) {
  return (Autodie::fcntl(fh, F_GETFL) & O_NONBLOCK) ? 0 : 1;
}

}  // namespace Tavrin::FHUtils::Blocking
