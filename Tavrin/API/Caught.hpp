// Caught errors as values: what an exception guard of the call frame keeps of a failure, and
// the text that the frame shows for it.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "Tavrin/Exception/Localize.hpp"  // localize, beside the exception renderer
#include "Tavrin/Value.hpp"

namespace Tavrin::API {

// The error in flight as a value: a product exception as an object (a copy of it), any other
// exception as its what() text, anything else as a fixed text. Call only inside a catch block.
Value caught_error_value(const std::exception_ptr& error);

// The text shown for a caught error: a product exception's localized text without identifier,
// another object's text form, anything else as its plain text.
std::string caught_error_text(const Value& error);

// A caught error's localized text with identifier (product exceptions), else its text.
std::string caught_error_locale_string(const Value& error);

}  // namespace Tavrin::API
