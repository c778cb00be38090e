#include "Tavrin/Exception/Localize.hpp"

#include "Tavrin/Exception.hpp"

namespace Tavrin::API {

std::string localize(std::string_view phrase, const List& args) noexcept {
  try {
    if (Exception::settings.renderer) return Exception::settings.renderer(phrase, args, true);
    return Exception::fill_in(phrase, args);
  } catch (...) {
    try {
      return std::string(phrase);
    } catch (...) {
      return {};
    }
  }
}

}  // namespace Tavrin::API
