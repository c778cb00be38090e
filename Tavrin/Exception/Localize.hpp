// Tavrin::API::localize: a phrase in bracket notation translated through the exception renderer
// (Tavrin::Exception::settings.renderer, the locale handle once it is installed), for the texts
// that the call frame, the argument parsers and the result object show.
#pragma once

#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::API {

// A phrase in bracket notation translated with its arguments by the installed renderer (the
// locale handle); the untranslated phrase when translating fails. Never throws.
std::string localize(std::string_view phrase, const List& args = {}) noexcept;

}  // namespace Tavrin::API
