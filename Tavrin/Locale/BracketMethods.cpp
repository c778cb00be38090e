// The bracket methods of the system's locale handle class: its own dates and locale names. On
// handles of other classes they fall back to the extension class's methods.
#include "Tavrin/Exception.hpp"
#include "Tavrin/Locale.hpp"

namespace Tavrin::Locale {
namespace {

using Ext::Locale::Maketext;

// Bracket arguments are optional: an index past the end gives an undefined Value instead of
// reading outside the list.
Value arg(const List& a, std::size_t i) {
  return i < a.size() ? a[i] : Value();
}
// Undefined becomes nullopt, so the handle's method applies its own default; a defined but empty
// text still counts as given.
std::optional<std::string> opt(const Value& v) {
  return v.is_undef() ? std::nullopt : std::optional<std::string>(Tavrin::to_text(v));
}

// Used when the handle is not a Handle. One that is not a Utils either raises a LocaleError naming
// its class and the method asked for.
Maketext::Utils& utils(Maketext& h, const char* name) {
  auto* u = dynamic_cast<Maketext::Utils*>(&h);
  if (!u)
    throw_raw<Exceptions::LocaleError>("The locale handle of class “" + h.language_class_name() +
                                       "” has no method “" + name + "”.");
  return *u;
}

// The static object `registration` runs this constructor during static initialization, so the
// methods are registered without an explicit call.
struct Registration {
  Registration() {
    Maketext::register_method("datetime", [](Maketext& h, const List& a) -> Value {
      if (auto* lh = dynamic_cast<Handle*>(&h))
        return Value(lh->datetime(arg(a, 0), opt(arg(a, 1)), opt(arg(a, 2))));
      // The fallback passes on only the time and the format; a zone given as third argument is not
      // used here.
      return Value(utils(h, "datetime").datetime(arg(a, 0), arg(a, 1)));
    });
    Maketext::register_method("local_datetime", [](Maketext& h, const List& a) -> Value {
      if (auto* lh = dynamic_cast<Handle*>(&h)) return Value(lh->local_datetime(arg(a, 0), opt(arg(a, 1))));
      return Value(utils(h, "local_datetime").datetime(arg(a, 0), arg(a, 1)));
    });
    Maketext::register_method("current_year", [](Maketext& h, const List&) -> Value {
      if (auto* lh = dynamic_cast<Handle*>(&h)) return Value(std::to_string(lh->current_year()));
      return Value(utils(h, "current_year").current_year());
    });
    Maketext::register_method("get_locale_name", [](Maketext& h, const List& a) -> Value {
      if (auto* lh = dynamic_cast<Handle*>(&h))
        return Value(lh->get_locale_name(opt(arg(a, 0)), truthy(arg(a, 1))));
      return Value(
          utils(h, "get_locale_name").get_language_tag_name(opt(arg(a, 0)), truthy(arg(a, 1))).value_or(""));
    });
  }
} registration;

}  // namespace
}  // namespace Tavrin::Locale
