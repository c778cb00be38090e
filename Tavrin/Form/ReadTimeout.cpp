#include "Tavrin/Form/ReadTimeout.hpp"

#include <unistd.h>

#include "Tavrin/Form.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Form::ReadTimeout {
namespace {

// Seconds left until a deadline, never less than one: alarm(0) would cancel instead.
unsigned seconds_until(std::time_t end_time) {
  std::time_t left = end_time - Tavrin::now();
  return left < 1 ? 1u : static_cast<unsigned>(left);
}

extern "C" void end_by_alarm(int sig) {
  Form::_remove_unconsumed_uploads_on_signal();
  // The handler was installed with SA_RESETHAND and SA_NODEFER: the default action ends the
  // process here.
  ::raise(sig);
}

}  // namespace

CleanUpOnAlarm::CleanUpOnAlarm() {
  if (::sigaction(SIGALRM, nullptr, &old_) != 0) return;
  if ((old_.sa_flags & SA_SIGINFO) || old_.sa_handler != SIG_DFL) return;
  struct sigaction sa {};
  sa.sa_handler = end_by_alarm;
  ::sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  installed_ = ::sigaction(SIGALRM, &sa, nullptr) == 0;
}

CleanUpOnAlarm::~CleanUpOnAlarm() {
  if (installed_) ::sigaction(SIGALRM, &old_, nullptr);
}

std::optional<std::time_t> arm(unsigned timeout) {
  unsigned pending = ::alarm(timeout);
  if (pending == 0) return std::nullopt;
  std::time_t end_time = Tavrin::now() + static_cast<std::time_t>(pending);
  if (pending < timeout) ::alarm(pending);
  return end_time;
}

void rearm(unsigned timeout, std::optional<std::time_t> end_time) {
  if (end_time) {
    unsigned left = seconds_until(*end_time);
    if (left < timeout) {
      ::alarm(left);
      return;
    }
  }
  ::alarm(timeout);
}

void restore(std::optional<std::time_t> end_time) {
  ::alarm(end_time ? seconds_until(*end_time) : 0u);
}

}  // namespace Tavrin::Form::ReadTimeout
