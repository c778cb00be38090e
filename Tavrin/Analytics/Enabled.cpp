#include "Tavrin/Analytics/Enabled.hpp"

#include <sys/stat.h>

#include <optional>

#include "Tavrin/Analytics/Config.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::Analytics::Enabled {

namespace {
std::optional<int> memo;
ProcessStateRegistrar registrar("Tavrin::Analytics::Enabled", [] { clear_cache(); });
}  // namespace

int is_enabled() {
  if (!memo) {
    ErrnoGuard keep_errno;
    struct stat st;
    memo = ::stat(Config::TOUCH_FILE().c_str(), &st) == 0 ? 1 : 0;
  }
  return *memo;
}

void clear_cache() {
  memo.reset();
}

}  // namespace Tavrin::Analytics::Enabled
