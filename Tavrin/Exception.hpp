// Tavrin::Exception: the typed exceptions of the system.
//
// Every failure that the library reports to a caller is an exception of the base class
// Tavrin::Exception or of one of its types (Tavrin/Exception/Types.hpp), created by relative type
// name through a registry ("IO::FileOpenError" is Tavrin::Exception::IO::FileOpenError). Library
// code names the type by its C++ class, so that a misspelt type does not compile; the by-name
// forms are for names that come from data.
// The message is either a translatable phrase in bracket notation with its arguments, or a raw
// text used as it stands. Types created with named fields build their message from the fields.
//
//   throw_exception<Exceptions::IO::FileOpenError>({{"path", path}, {"error", errno}, {"mode", "<"}});
//   auto e = create_exception<Exceptions::InvalidParameter>("Bad value: [_1]", {value});
//   e->raise();                       // throws the most derived type; [[noreturn]]
//   catch (const Tavrin::Exceptions::IO::FileOpenError& e) { e.get("error") ... }
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin {

class Exception;
using ExceptionPtr = std::shared_ptr<Exception>;

class Exception : public std::exception, public Object {
 public:
  struct Settings {
    // While true the locale text forms translate through the renderer with localize=true.
    bool LOCALIZE_STRINGS = true;
    // True while an exception is being built (the locale machinery reads it).
    bool IN_EXCEPTION_CREATION = false;
    // Renders a bracket-notation phrase with its arguments. Localization installs the real one;
    // the default fills in [_N] placeholders. `localize` false asks for the untranslated text.
    std::function<std::string(std::string_view phrase, const List& args, bool localize)> renderer;
    // Makes the renderer forget its locale handle (called by _reset_locale).
    std::function<void()> reset_locale;
  };
  static Settings settings;

  // The plain fill-in renderer: [_N] becomes the text of the N-th argument, ~[ ~] ~~ unescape.
  static std::string fill_in(std::string_view phrase, const List& args);

  // --- creation -------------------------------------------------------------------------------
  // Shape: (type) — a message of the type's own, no fields.
  static ExceptionPtr create(std::string_view type);
  // Shapes: (type, phrase), (type, phrase, [args]), (type, phrase, [args], {extra fields}).
  // The empty type "" is the base class (the class operation of Tavrin::Exception).
  static ExceptionPtr create(std::string_view type, std::string_view phrase, List args = {}, Map extra = {});
  // Shapes: (type, [name, value, ...]) and (type, {name: value}) — named fields, message built
  // from them by the type.
  static ExceptionPtr create(std::string_view type, Map fields);
  // A raw message used as it stands (not translated), with optional extra fields.
  static ExceptionPtr create_raw(std::string_view type, std::string text, Map extra = {});

  // The inner builder that create and create_raw use: a new object of the type, not yet
  // initialised (unknown types give the base class, noting the name in the message).
  static ExceptionPtr create_impl(std::string_view type);
  // Per-type initialisation step, run once the fields and message are in place.
  virtual void _init();

  Exception();
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() override;

  // Throws a copy of this exception as its most derived type. Not virtual, so that the compiler
  // knows that a call through a pointer does not return.
  [[noreturn]] void raise() const;
  virtual ExceptionPtr clone() const;

  // --- inspection -----------------------------------------------------------------------------
  // Relative type name ("IO::FileOpenError"; "" for the base class).
  const std::string& type() const { return type_; }
  // Full class name ("Tavrin::Exception::IO::FileOpenError").
  std::string class_name() const override;
  // Whether this exception is of the given relative type or one below it ("" is the base).
  bool isa(std::string_view type) const;

  // Named field (undefined when absent); errno fields keep their number.
  Value get(std::string_view name) const;
  void set(std::string_view name, Value value);
  const Map& fields() const { return fields_; }
  // Symbolic name of the errno in the "error" field (ENOENT), empty when there is none.
  std::string error_name() const;
  // The errno in the "error" field, 0 when there is none.
  int error_number() const;

  const std::string& id() const { return id_; }
  void set_id(std::string id);

  // The message with and without the identifier, untranslated, and translated.
  std::string to_string() const;
  std::string to_string_no_id() const;
  std::string to_en_string() const;
  std::string to_en_string_no_id() const;
  std::string to_locale_string() const;
  std::string to_locale_string_no_id() const;
  // The call stack captured at creation (empty when capture was suppressed).
  const std::string& longmess() const { return stack_; }
  // The phrase and arguments, or the raw text (for callers that re-render, such as the result).
  const std::string& phrase() const { return phrase_; }
  const List& args() const { return args_; }
  bool is_raw() const { return raw_; }

  void add_auxiliary_exception(ExceptionPtr e);
  const std::vector<ExceptionPtr>& get_auxiliary_exceptions() const { return aux_; }

  // While the returned guard lives, exceptions capture no stack trace.
  class StackTraceSuppressor {
   public:
    StackTraceSuppressor();
    ~StackTraceSuppressor();
    StackTraceSuppressor(StackTraceSuppressor&&) noexcept;
    StackTraceSuppressor(const StackTraceSuppressor&) = delete;
    StackTraceSuppressor& operator=(const StackTraceSuppressor&) = delete;

   private:
    bool active_ = true;
  };
  [[nodiscard]] static StackTraceSuppressor get_stack_trace_suppressor();
  static void _reset_locale();

  const char* what() const noexcept override;
  std::string to_text() const override { return to_string(); }
  Value to_json_value() const override { return Value(to_locale_string_no_id()); }

  // --- type registry --------------------------------------------------------------------------
  // Builds (phrase, args) from the named fields for types created with fields only.
  using MessageBuilder = std::function<std::pair<std::string, List>(const Exception&)>;
  using Factory = std::function<ExceptionPtr()>;
  static void register_type(std::string type, std::string parent, Factory factory, MessageBuilder message);
  // Registers the C++ type T under its own name (T::type_name), with its C++ parent's name.
  template <class T>
  static void register_type(MessageBuilder message);
  static bool type_exists(std::string_view type);
  // Every registered relative type name.
  static std::vector<std::string> type_names();
  // The registered parent of a type ("" for the base class), nullopt for an unknown type.
  static std::optional<std::string> type_parent(std::string_view type);

 protected:
  std::string render(bool localize) const;
  void capture_stack();

 private:
  // Throws *this as the most derived type; every type overrides it.
  virtual void do_raise() const;
  friend struct ExceptionAccess;
  std::string type_;
  std::string phrase_;
  List args_;
  bool raw_ = false;
  Map fields_;
  std::string id_;
  std::vector<ExceptionPtr> aux_;
  std::string stack_;
  mutable std::string what_;
};

// Text of any caught error: an exception's text form with (or without) its identifier, else
// the error's own text.
std::string get_string(const std::exception& e);
std::string get_string(const std::exception_ptr& e);
std::string get_string(std::string_view plain_text);
std::string get_string_no_id(const std::exception& e);
std::string get_string_no_id(const std::exception_ptr& e);
std::string get_string_no_id(std::string_view plain_text);

// Create and raise in one step.
[[noreturn]] void throw_exception(std::string_view type, std::string_view phrase, List args = {},
                                  Map extra = {});
[[noreturn]] void throw_exception(std::string_view type, Map fields);
[[noreturn]] void throw_raw(std::string_view type, std::string text, Map extra = {});

// The symbolic name of an errno value (ENOENT), or its number as text when unknown.
std::string errno_name(int err);
// The system's text for an errno value.
std::string errno_text(int err);

}  // namespace Tavrin

// Type classes: Tavrin::Exceptions::<relative name>.
#include "Tavrin/Exception/Types.hpp"
