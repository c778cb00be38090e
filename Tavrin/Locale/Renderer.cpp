// The renderer of exception messages: phrases are translated through the process's locale
// handle. Installed at start-up in place of the plain fill-in of Tavrin::Exception.
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Locale.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::Locale {
namespace {

HandlePtr& exception_handle() {
  static HandlePtr h;
  return h;
}

ProcessStateRegistrar reg("Tavrin::Locale exception handle", [] { exception_handle().reset(); });

// This file is linked after Tavrin/Exception.cpp, so its settings exist when this runs.
struct Install {
  Install() {
    Exception::settings.renderer = render_exception_phrase;
    Exception::settings.reset_locale = [] { exception_handle().reset(); };
  }
} install;

}  // namespace

std::string render_exception_phrase(std::string_view phrase, const List& args, bool localize) {
  ErrnoGuard keep;
  try {
    HandlePtr& h = exception_handle();
    if (!h) h = get_handle();
    if (h) return localize ? h->makevar(phrase, args) : h->makethis(phrase, args);
  } catch (...) {
  }
  return Exception::fill_in(phrase, args);
}

}  // namespace Tavrin::Locale
