// Tavrin::Context: checks of the context a function was called for. In C++ the return type
// already fixes most of this; functions whose callers choose between a list, one value or
// nothing take a Want argument and check it here.
#pragma once

#include <string_view>

namespace Tavrin {

// What the caller wants back: a list, one value, or nothing.
enum class Want { List, Scalar, Void };

namespace Context {

// Passes for a list; otherwise raises ContextError naming the function, with the extra text.
bool must_be_list(Want want, std::string_view function, std::string_view extra = "");
// Passes for a list or nothing; otherwise raises ContextError with the message.
bool must_not_be_scalar(Want want, std::string_view function, std::string_view message = "");
// Passes for a list or one value; otherwise raises ContextError.
void must_not_be_void(Want want, std::string_view function);

}  // namespace Context
}  // namespace Tavrin
