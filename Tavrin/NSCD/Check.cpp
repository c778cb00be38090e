#include "Tavrin/NSCD/Check.hpp"

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Socket/UNIX/Micro.hpp"

namespace Tavrin::NSCD::Check {

Settings settings;

namespace {
struct Memo {
  bool known = false;
  int answer = 0;
  time_t at = 0;
};
Memo memo;
ProcessStateRegistrar registrar("Tavrin::NSCD::Check", [] { clear_cache(); });
}  // namespace

std::string nscd_socket() {
  return settings.NSCD_SOCKET ? *settings.NSCD_SOCKET : Paths::rooted("/var/run/nscd/socket");
}

int nscd_is_running() {
  ErrnoGuard keep_errno;
  time_t now = Tavrin::now();
  if (memo.known && now >= memo.at && now - memo.at < CACHE_TTL) return memo.answer;
  Handle fh;
  int answer = 0;
  try {
    answer = Socket::UNIX::Micro::connect(fh, nscd_socket()) ? 1 : 0;
  } catch (const std::exception&) {
    answer = 0;  // a path too long for a socket address names no daemon
  }
  memo = Memo{true, answer, now};
  return answer;
}

void clear_cache() {
  memo = Memo{};
}

}  // namespace Tavrin::NSCD::Check
