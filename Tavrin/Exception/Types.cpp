// Registration of every exception type of the table in Types.hpp: its name, its parent and how it
// words a message from its fields.
#include <initializer_list>

#include "Tavrin/Exception.hpp"

// The virtual members of every type of the table, emitted here only.
#define TAVRIN_DEFINE_TOP_(Class, ...) TAVRIN_EXCEPTION_DEFINE_(::Tavrin::Exceptions::Class)
#define TAVRIN_DEFINE_IN_(Ns, Class, ...) TAVRIN_EXCEPTION_DEFINE_(::Tavrin::Exceptions::Ns::Class)
TAVRIN_EXCEPTION_TYPES(TAVRIN_DEFINE_TOP_, TAVRIN_DEFINE_IN_)
#undef TAVRIN_DEFINE_TOP_
#undef TAVRIN_DEFINE_IN_

namespace Tavrin {
namespace {

// An errno field reads as the system's text; anything else as its plain text.
Value field_text(const Exception& e, std::string_view name) {
  Value v = e.get(name);
  if (name == "error" && v.is_number()) return Value(errno_text(static_cast<int>(to_number(v))));
  if (v.is_object()) return Value(v.object()->to_text());
  if (v.is_list()) {
    std::string joined;
    for (const auto& item : v.as_list()) {
      if (!joined.empty()) joined += "; ";
      joined += item.is_object() ? item.object()->to_text() : to_text(item);
    }
    return Value(joined);
  }
  return v;
}

// A message builder that fills the phrase's [_N] from the named fields in order.
Exception::MessageBuilder from_fields(std::string phrase, std::initializer_list<const char*> names) {
  std::vector<std::string> keys(names.begin(), names.end());
  return [phrase = std::move(phrase), keys](const Exception& e) {
    List args;
    for (const auto& k : keys) args.push_back(field_text(e, k));
    return std::pair<std::string, List>(phrase, args);
  };
}

#define TAVRIN_REGISTER_TOP_(Class, Parent, phrase, ...) \
  Exception::register_type<Exceptions::Class>(from_fields(phrase, {__VA_ARGS__}));
#define TAVRIN_REGISTER_IN_(Ns, Class, Parent, phrase, ...) \
  Exception::register_type<Exceptions::Ns::Class>(from_fields(phrase, {__VA_ARGS__}));

struct Registrations {
  Registrations() { TAVRIN_EXCEPTION_TYPES(TAVRIN_REGISTER_TOP_, TAVRIN_REGISTER_IN_) }
};

#undef TAVRIN_REGISTER_TOP_
#undef TAVRIN_REGISTER_IN_

Registrations registrations;

}  // namespace
}  // namespace Tavrin
