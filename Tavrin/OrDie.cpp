#include "Tavrin/OrDie.hpp"

#include "Tavrin/Exception.hpp"

namespace Tavrin::OrDie {

Expected<List> convert_die_to_multi_return(const std::function<List()>& action, Want want) {
  Context::must_be_list(want, "convert_die_to_multi_return");
  try {
    return action();
  } catch (...) {
    return Unexpected(get_string(std::current_exception()));
  }
}

void raise_error(const std::string& text) {
  throw_raw<Exception>(text, {{"extra_returns", Value(List{})}});
}

List multi_return(const std::function<List()>& action, Want want) {
  List got = action();
  bool ok = !got.empty() && truthy(got[0]);
  List values(got.empty() ? got.end() : got.begin() + 1, got.end());
  if (!ok) {
    std::string text = values.empty() ? std::string() : to_text(values[0]);
    List rest(values.empty() ? values.end() : values.begin() + 1, values.end());
    throw_raw<Exception>(text, {{"extra_returns", Value(rest)}});
  }
  if (want == Want::List) return values;
  if (values.size() > 1) {
    std::string joined;
    for (const auto& v : values) joined.append(joined.empty() ? "" : " ").append(to_text(v));
    Context::must_not_be_scalar(want, "multi_return", "Multiple return values: " + joined);
  }
  return values.empty() ? List{} : List{values[0]};
}

}  // namespace Tavrin::OrDie
