// Tavrin::LocaleString: a phrase in bracket notation kept with its arguments, translated only
// when it is shown (in the locale current then) or rendered in the phrase's own language for
// logs. JSON output shows the translated text; while a freeze guard lives it shows the frozen
// form [class, phrase, arguments...] instead, which thaw() turns back into an object, so the
// string survives a trip through JSON to another process.
//
//   auto s = Tavrin::LocaleString::create("The file “[_1]” is missing.", {name});
//   { auto guard = Tavrin::LocaleString::set_json_to_freeze(); json = JSON::Dump(Value(s)); }
//   auto again = Tavrin::LocaleString::thaw(JSON::Load(json));
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Tavrin/Finally.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin {

class LocaleString;
using LocaleStringPtr = std::shared_ptr<LocaleString>;

class LocaleString : public Object {
 public:
  static constexpr const char* CLASS = "Tavrin::LocaleString";

  // A new object of the class (registered with register_class); an empty phrase raises.
  static LocaleStringPtr create(std::string_view phrase, List args = {}, std::string_view class_name = CLASS);
  // Makes a class derived from parent known to create, thaw and is_frozen.
  static void register_class(std::string name, std::string parent = CLASS);

  std::string class_name() const override { return class_; }
  const std::string& phrase() const { return phrase_; }
  const List& args() const { return args_; }

  // The phrase translated in the current locale.
  std::string to_string() const;
  // The phrase rendered in its own (base) language.
  std::string to_en_string() const;
  std::string to_text() const override { return to_string(); }
  // The translated text, or the frozen form while a freeze guard lives.
  Value to_json_value() const override;

  LocaleStringPtr clone_with_args(List args) const;
  // The phrase followed by the arguments.
  List to_list() const;
  // [class, phrase, arguments...]
  List _to_list_ref() const;

  // The freeze guard: while one lives in this process, translatable strings serialize frozen.
  // Nested guards keep the frozen form until the outermost one ends.
  class _JSON_MODE : public Finally {
   public:
    _JSON_MODE();
  };
  static std::unique_ptr<_JSON_MODE> set_json_to_freeze();
  static bool json_frozen();

  // A new object of class_name made from the phrase and arguments of the frozen list (whose
  // own class name is not used); a value that is not a list raises.
  static LocaleStringPtr thaw(const Value& frozen, std::string_view class_name = CLASS);
  // 1 when the value is a list of at least two elements whose first names class_name or a
  // class derived from it.
  static int is_frozen(const Value& value, std::string_view class_name = CLASS);

  // The translation hook: (phrase, args, localize) -> text. Unset: the exception renderer, else
  // the plain fill-in of the arguments.
  struct Settings {
    std::function<std::string(std::string_view phrase, const List& args, bool localize)> renderer;
  };
  static Settings settings;

 protected:
  LocaleString(std::string class_name, std::string phrase, List args)
      : class_(std::move(class_name)), phrase_(std::move(phrase)), args_(std::move(args)) {}

 private:
  std::string render(bool localize) const;
  std::string class_;
  std::string phrase_;
  List args_;
};

}  // namespace Tavrin
