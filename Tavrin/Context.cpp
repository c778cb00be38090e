#include "Tavrin/Context.hpp"

#include <string>

#include "Tavrin/Exception.hpp"

namespace Tavrin::Context {

namespace {
[[noreturn]] void context_error(std::string_view required, std::string_view function,
                                std::string_view message) {
  std::string text = std::string(function) + " must be called in " + std::string(required) + ".";
  if (!message.empty()) text.append(" ").append(message);
  throw_raw<Exceptions::ContextError>(text, {{"function", Value(function)}});
}
}  // namespace

bool must_be_list(Want want, std::string_view function, std::string_view extra) {
  if (want != Want::List) context_error("list context", function, extra);
  return true;
}

bool must_not_be_scalar(Want want, std::string_view function, std::string_view message) {
  if (want == Want::Scalar) context_error("list or void context", function, message);
  return true;
}

void must_not_be_void(Want want, std::string_view function) {
  if (want == Want::Void) context_error("list or scalar context", function, "");
}

}  // namespace Tavrin::Context
