// The modules of the library that offer API version 2 functions.
#include "Tavrin/Api2/Registry.hpp"
#include "Tavrin/Encoding.hpp"
#include "Tavrin/Locale.hpp"

namespace Tavrin::Api2 {

namespace {

Map pairs_to_map(const List& pairs) {
  Map m;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) m.set(to_text(pairs[i]), pairs[i + 1]);
  return m;
}

// A function that answers one record.
Function one_record(Map (*fn)(const List&)) {
  return [fn](const List& pairs) { return List{Value(fn(pairs))}; };
}

Registry::Registrar locale_reg("Locale", [] {
  Module m;
  m.api2 = [](std::string_view function) { return Locale::api2(function); };
  m.functions["api2_get_user_locale"] = one_record(Locale::api2_get_user_locale);
  m.functions["api2_get_user_locale_name"] = one_record(Locale::api2_get_user_locale_name);
  m.functions["api2_get_locale_name"] = one_record(Locale::api2_get_locale_name);
  m.functions["api2_get_encoding"] = one_record(Locale::api2_get_encoding);
  m.functions["api2_numf"] = one_record(Locale::api2_numf);
  m.functions["api2_get_html_dir_attr"] = one_record(Locale::api2_get_html_dir_attr);
  return m;
});

Registry::Registrar encoding_reg("Encoding", [] {
  Module m;
  m.api2 = [](std::string_view function) { return Encoding::api2(function); };
  m.functions["api2_guess_file"] = [](const List& pairs) {
    return Encoding::api2_guess_file(pairs_to_map(pairs));
  };
  m.functions["api2_guess_file_opts"] = [](const List& pairs) {
    return Encoding::api2_guess_file_opts(pairs_to_map(pairs));
  };
  m.functions["api2_get_encodings"] = [](const List&) { return Encoding::api2_get_encodings(); };
  return m;
});

}  // namespace
}  // namespace Tavrin::Api2
