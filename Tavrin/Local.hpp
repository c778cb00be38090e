// Tavrin::Local: a scoped override of a module setting, restored when the scope ends (also when
// an exception unwinds through it), as Perl's `local` does.
#pragma once

#include <utility>

namespace Tavrin {

template <class T>
class Local {
 public:
  Local(T& setting, T value) : ref_(setting), saved_(std::move(setting)) { ref_ = std::move(value); }
  // Saves the setting and leaves its value as it is (a later assignment is undone at scope end).
  explicit Local(T& setting) : ref_(setting), saved_(setting) {}
  ~Local() { ref_ = std::move(saved_); }
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;

 private:
  T& ref_;
  T saved_;
};

template <class T, class U>
Local(T&, U) -> Local<T>;

}  // namespace Tavrin
