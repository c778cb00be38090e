// Tavrin::Expected: what a non-raising function returns, either its result or the text of the
// error that stopped it. The raising sibling of such a function ends in _or_die; this type is
// the (1, result) / (0, error text) pair of the other one.
//
//   Expected<int> parse(std::string_view text);   // Expected<int>(42) or Unexpected("not a number")
//   if (auto n = parse(text)) use(n.value()); else log(n.error());
//
// It never throws: value() on an error (or error() on a result) is a programming fault and ends
// the process. Expected<void> carries nothing on success.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace Tavrin {

// The error side, made explicitly so that a text never turns into an error by accident.
struct Unexpected {
  std::string text;
  explicit Unexpected(std::string t) : text(std::move(t)) {}
};

namespace detail {
[[noreturn]] inline void expected_misuse(const char* what) {
  (void)std::fprintf(stderr, "Tavrin::Expected: %s\n", what);
  std::abort();
}
}  // namespace detail

template <class T>
class Expected {
  static_assert(!std::is_reference_v<T> && !std::is_same_v<std::decay_t<T>, Unexpected>);

  // What makes a result: anything T is made from, except another Expected or an error.
  template <class U>
  static constexpr bool is_result_v =
      std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Expected> &&
      !std::is_same_v<std::remove_cvref_t<U>, Unexpected>;

 public:
  using value_type = T;

  // A result. Implicit, so that `return result;` reads as in a raising function.
  template <class U = T, std::enable_if_t<is_result_v<U>, int> = 0>
  Expected(U&& v) : state_(std::in_place_index<0>, std::forward<U>(v)) {}
  Expected(Unexpected e) : state_(std::in_place_index<1>, std::move(e.text)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return *checked_value(); }
  const T& value() const& { return *checked_value(); }
  T&& value() && { return std::move(*checked_value()); }
  // The result, or `fallback` after an error.
  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? *std::get_if<0>(&state_) : static_cast<T>(std::forward<U>(fallback));
  }

  const std::string& error() const {
    const auto* e = std::get_if<1>(&state_);
    if (!e) detail::expected_misuse("error() of a result");
    return *e;
  }

 private:
  T* checked_value() {
    auto* v = std::get_if<0>(&state_);
    if (!v) detail::expected_misuse("value() of an error");
    return v;
  }
  const T* checked_value() const {
    const auto* v = std::get_if<0>(&state_);
    if (!v) detail::expected_misuse("value() of an error");
    return v;
  }

  std::variant<T, std::string> state_;
};

template <>
class Expected<void> {
 public:
  using value_type = void;

  Expected() = default;
  Expected(Unexpected e) : failed_(true), error_(std::move(e.text)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const {
    if (failed_) detail::expected_misuse("value() of an error");
  }
  const std::string& error() const {
    if (!failed_) detail::expected_misuse("error() of a result");
    return error_;
  }

 private:
  bool failed_ = false;
  std::string error_;
};

}  // namespace Tavrin
