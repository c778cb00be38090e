// Tavrin::Form::ReadTimeout: the alarm that bounds the reading of a request body.
//
// No handler is installed: when the alarm fires the process ends by SIGALRM and nothing is
// printed. A caller's own pending alarm is respected: its deadline is remembered when reading
// starts, every re-arm picks the nearer of it and the read time-out, and it is put back (as the
// seconds still left) when reading ends.
#pragma once

#include <signal.h>

#include <ctime>
#include <optional>

namespace Tavrin::Form::ReadTimeout {

// Arms the alarm for `timeout` seconds and returns the deadline (seconds since the epoch) of
// the alarm that was pending before, if any; that one stays armed when it is the nearer.
std::optional<std::time_t> arm(unsigned timeout);

// Re-arms before a read: the time left until end_time when that is shorter than timeout (at
// least one second), else timeout.
void rearm(unsigned timeout, std::optional<std::time_t> end_time);

// While it lives, an alarm that ends the process first removes the upload temporary files of
// this process, so a stalled body leaves no partial upload behind; the process still ends by
// SIGALRM with nothing printed. A caller's own SIGALRM handler (or ignored alarm) stays as it is.
class CleanUpOnAlarm {
 public:
  CleanUpOnAlarm();
  ~CleanUpOnAlarm();
  CleanUpOnAlarm(const CleanUpOnAlarm&) = delete;
  CleanUpOnAlarm& operator=(const CleanUpOnAlarm&) = delete;

 private:
  bool installed_ = false;
  struct sigaction old_ {};
};

// Puts the caller's alarm back: the seconds left until end_time (1 when it has passed), or no
// alarm at all when there was none.
void restore(std::optional<std::time_t> end_time);

}  // namespace Tavrin::Form::ReadTimeout
