/*
 * Sets the autoflush mark on the handle it is given.
 */
#include "Tavrin/FHUtils/Autoflush.hpp"

namespace Tavrin::FHUtils::Autoflush {

void enable(Handle& fh) {
  fh.set_autoflush(true);
}

}  // namespace Tavrin::FHUtils::Autoflush
