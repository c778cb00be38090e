#include "Tavrin/Destruct.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "Tavrin/LoadModule.hpp"

namespace {

int report_fd = -1;

// An exit handler installed before the teardown watch: it runs after the mark is set, as the
// destructors of objects built at start-up do.
void report() {
  char out[2] = {Tavrin::Destruct::in_global_destruction() ? 'y' : 'n',
                 static_cast<char>('0' + Tavrin::Destruct::in_dangerous_global_destruction())};
  ssize_t n [[maybe_unused]] = ::write(report_fd, out, 2);
}

std::string teardown_answers(bool harness_loaded) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    report_fd = fds[1];
    std::atexit(report);
    if (harness_loaded) Tavrin::LoadModule::register_module("Test::Builder", {.preloaded = true});
    const bool before = Tavrin::Destruct::in_global_destruction();
    const int dangerous = Tavrin::Destruct::in_dangerous_global_destruction();
    char out[2] = {before ? 'y' : 'n', static_cast<char>('0' + dangerous)};
    if (::write(report_fd, out, 2) != 2) _exit(1);
    std::exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[16];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return got;
}

// The watch must be installed by the child itself, after its own exit handler: this binary
// holds nothing else that would install it earlier.
TEST(Destruct, TeardownIsSeenByLaterDestructorsOnly) {
  EXPECT_EQ(teardown_answers(false), "n0y1");
  EXPECT_EQ(teardown_answers(true), "n0y0");
}

}  // namespace
