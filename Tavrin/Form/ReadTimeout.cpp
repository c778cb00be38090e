#include "Tavrin/Form/ReadTimeout.hpp"

#include <unistd.h>

#include "Tavrin/Seams.hpp"

namespace Tavrin::Form::ReadTimeout {
namespace {

// Seconds left until a deadline, never less than one: alarm(0) would cancel instead.
unsigned seconds_until(std::time_t end_time) {
  std::time_t left = end_time - Tavrin::now();
  return left < 1 ? 1u : static_cast<unsigned>(left);
}

}  // namespace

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
