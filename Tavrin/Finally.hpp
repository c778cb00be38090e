// Tavrin::Finally: a scope guard that runs queued clean-up actions when it is destroyed, also
// when the scope ends by an exception, but only in the process that created it: a copy inherited
// by a forked child does nothing.
//
//   Tavrin::Finally cleanup([&] { ::unlink(tmp.c_str()); });
//   ... on success: cleanup.skip();
#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>

namespace Tavrin {

class Finally {
 public:
  using Action = std::function<void()>;

  Finally();
  Finally(Action action);
  Finally(std::initializer_list<Action> actions);
  // Runs the remaining actions in order (see the .cpp); never throws.
  virtual ~Finally();
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

  void add(Action action);
  // Drops every action, so that destruction runs nothing; returns the dropped list.
  std::deque<Action> skip();

  pid_t pid() const { return pid_; }
  // Whether actions are still queued (false after skip()).
  bool armed() const { return todo_.has_value(); }

 private:
  pid_t pid_;
  std::optional<std::deque<Action>> todo_;
};

}  // namespace Tavrin
