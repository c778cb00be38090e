/*
 * Queues clean-up actions and runs them first in, first out on destruction, in the process whose
 * id the constructor recorded.
 */
#include "Tavrin/Finally.hpp"

#include <exception>

#include "Tavrin/Destruct.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin {

Finally::Finally() : pid_(seams.getpid()), todo_(std::deque<Action>{}) {
  Destruct::detail::watch();
}

Finally::Finally(Action action) : Finally() {
  add(std::move(action));
}

Finally::Finally(std::initializer_list<Action> actions) : Finally() {
  for (const auto& a : actions) add(a);
}

void Finally::add(Action action) {
  // Adding after skip() makes a new queue and so arms the guard again.
  if (!todo_) todo_.emplace();
  todo_->push_back(std::move(action));
}

std::deque<Finally::Action> Finally::skip() {
  std::deque<Action> dropped = todo_ ? std::move(*todo_) : std::deque<Action>{};
  todo_.reset();
  return dropped;
}

Finally::~Finally() {
  if (!todo_ || seams.getpid() != pid_) return;
  ErrnoGuard keep;
  // One failed action does not keep the others from running; its error becomes a warning.
  while (todo_ && !todo_->empty()) {
    Action action = std::move(todo_->front());
    todo_->pop_front();
    if (!action) continue;
    try {
      action();
    } catch (...) {
      // Logging may throw too, and an exception must not leave a destructor.
      try {
        Logger::plain_warning(get_string(std::current_exception()));
      } catch (...) {
      }
    }
  }
}

}  // namespace Tavrin
