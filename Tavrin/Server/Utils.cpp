#include "Tavrin/Server/Utils.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Paths.hpp"

namespace Tavrin::Server::Utils {

std::optional<ProcStat> read_proc_stat(pid_t pid) {
  ErrnoGuard keep;
  std::string path = Paths::kernel("/proc/" + std::to_string(pid) + "/stat");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string_view text(buf, static_cast<std::size_t>(n));
  // "pid (comm) state ppid ...": the name may itself hold parentheses, so take the last ')'.
  auto open = text.find('('), close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  ProcStat st;
  st.comm = std::string(text.substr(open + 1, close - open - 1));
  std::string rest(text.substr(close + 1));
  // " S 1234 ..."
  const char* p = rest.c_str();
  while (*p == ' ') ++p;
  while (*p && *p != ' ') ++p;
  st.ppid = static_cast<pid_t>(std::strtol(p, nullptr, 10));
  return st;
}

bool is_subprocess_of_tnsrvd() {
  pid_t pid = ::getppid();
  // The chain ends at init (1) or the kernel (0); the bound guards against a cycle in a
  // half-read /proc.
  for (int depth = 0; pid > 1 && depth < 256; ++depth) {
    auto st = read_proc_stat(pid);
    if (!st) return false;
    if (st->comm == SERVER_PROCESS_NAME) return true;
    pid = st->ppid;
  }
  return false;
}

}  // namespace Tavrin::Server::Utils
