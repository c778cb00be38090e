// Waiting for what no descriptor announces: another thread's or process's state, as /proc shows
// it. The condition is tried every millisecond; a minute without it is taken for a hang, far
// above any real run.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace Tavrin::Test {

// The scheduler state of a thread or process (R running, S asleep in a wait, D, T, Z...); 0 when
// it is gone.
inline char thread_state(pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(tid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 ? stat[close + 2] : 0;
}

// Tries `holds` until it is true (true) or a minute has passed (false).
template <class Condition>
bool wait_until(Condition holds) {
  for (int i = 0; i < 60000; ++i) {
    if (holds()) return true;
    ::usleep(1000);
  }
  return holds();
}

}  // namespace Tavrin::Test
