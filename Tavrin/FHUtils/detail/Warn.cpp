/*
 * Writes one prefixed line straight to descriptor 2, adding the newline when missing.
 */
#include "Tavrin/FHUtils/detail/Warn.hpp"

#include <unistd.h>

#include <string>

#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin::FHUtils::detail {

void warn(std::string_view message) {
  ErrnoGuard keep;
  std::string line = "warn [file] ";
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(2, line.data() + done, line.size() - done);
    // A short write resumes where it stopped and EINTR is retried; other failures drop the rest.
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (!(n < 0 && errno == EINTR)) break;
  }
}

}  // namespace Tavrin::FHUtils::detail
