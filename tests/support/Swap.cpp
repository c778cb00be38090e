#include "tests/support/Swap.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace Tavrin::Test {

Swapper::Swapper(const std::string& a, const std::string& b, std::optional<Ids> as) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::close(ready[0]);
    if (as && (::setgroups(0, nullptr) != 0 || ::setresgid(as->gid, as->gid, as->gid) != 0 ||
               ::setresuid(as->uid, as->uid, as->uid) != 0))
      ::_exit(254);
    bool told = false;
    while (true) {
      int done = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
      if (!told) {
        told = true;
        char c = done == 0 ? 1 : 0;
        (void)::write(ready[1], &c, 1);
        ::close(ready[1]);
      }
    }
  }
  ::close(ready[1]);
  char c = 0;
  ssize_t n;
  while ((n = ::read(ready[0], &c, 1)) < 0 && errno == EINTR) {
  }
  exchanged_ = n == 1 && c == 1;
  ::close(ready[0]);
}

Swapper::~Swapper() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace Tavrin::Test
