// The exception types. Each is Tavrin::Exceptions::<relative name>. One table below declares the
// class, its parent and the message it words from its named fields; the registry that creates
// exceptions by relative type name is generated from the same table (Types.cpp), so the registered
// name and parent of a type are those of its C++ class. Included by Tavrin/Exception.hpp; do not
// include on its own.
#pragma once

// TOP(Class, Parent, phrase, field...) declares Tavrin::Exceptions::Class, registered as "Class".
// IN(Ns, Class, Parent, phrase, field...) declares Tavrin::Exceptions::Ns::Class, registered as
// "Ns::Class"; the class Ns::Base is registered as "Ns". Parent is a class of the same namespace
// (or ::Tavrin::Exception). A type created with named fields only fills the phrase's [_N] from the
// listed fields in order.
#define TAVRIN_EXCEPTION_TYPES(TOP, IN)                                                                      \
  /* General-purpose failure with a phrase or a raw text. */                                                 \
  TOP(Generic, Base, "An unknown error occurred.")                                                           \
  /* A wait that timed out (lock waits, handle waits). */                                                    \
  TOP(Timeout, Generic, "The operation timed out.")                                                          \
  /* A system call failed (clock reading, sleep): phrase with errno. */                                      \
  TOP(SystemCall, Base, "A system call failed: [_1]", "error")                                               \
  TOP(InvalidParameter, Base, "Invalid parameter.")                                                          \
  TOP(MissingParameter, Base, "Provide the “[_1]” parameter.", "name")                                       \
  TOP(FunctionNotImplemented, Base, "The module “[_1]” has no function “[_2]”.", "module", "function")       \
  TOP(ModuleLoadError, Base, "The system failed to load the module “[_1]” because of an error: [_2]",        \
      "module", "error")                                                                                     \
  TOP(JSONParseError, Base, "The system failed to parse the JSON text: [_1]", "error")                       \
  TOP(ContextError, Base, "The function was called in the wrong context.")                                   \
  TOP(LocaleError, Base, "The locale could not be set.")                                                     \
  /* Several failures at once: field "exceptions" lists them. */                                             \
  TOP(Collection, Base, "Several errors occurred: [_1]", "exceptions")                                       \
  TOP(PrivilegesNotReduced, Base, "This process runs with privileges that are not fully reduced.")           \
  TOP(RootProhibited, Base, "This action cannot be taken as root.")                                          \
  TOP(AccessDeniedToAccount, Base, "The user “[_1]” has no access to the account “[_2]”.", "user",           \
      "account")                                                                                             \
  TOP(FeatureNotEnabled, Base, "The feature “[_1]” is not enabled for this account.", "feature_name")        \
  TOP(ForbiddenInDemoMode, Base, "This action is not available in demo mode.")                               \
  TOP(UserNotFound, Base, "The user “[_1]” does not exist.", "name")                                         \
  TOP(ProcessStartError, Base, "The system failed to start “[_1]”: [_2]", "program", "error")                \
                                                                                                             \
  IN(ProcessFailed, Base, ::Tavrin::Exception, "The program “[_1]” failed.", "program")                      \
  IN(ProcessFailed, Signal, Base, "The program “[_1]” ended because of signal [_2].", "program",             \
     "signal_code")                                                                                          \
  IN(ProcessFailed, Error, Base, "The program “[_1]” ended with error code [_2].", "program", "error_code")  \
  IN(ProcessFailed, Timeout, Base, "The program “[_1]” (process [_2]) did not finish within [_3] seconds.",  \
     "program", "pid", "timeout")                                                                            \
                                                                                                             \
  /* File and handle operations; every one has "error" (errno number) and error_name(). */                   \
  IN(IO, Base, ::Tavrin::Exception, "An input or output error occurred: [_1]", "error")                      \
  IN(IO, FileOpenError, Base, "The system failed to open the file “[_1]” because of an error: [_2]", "path", \
     "error")                                                                                                \
  IN(IO, FileNotFound, FileOpenError, "The file “[_1]” does not exist.", "path")                             \
  IN(IO, PipeOpenError, Base, "The system failed to start the command “[_1]” because of an error: [_2]",     \
     "command", "error")                                                                                     \
  IN(IO, FileReadError, Base, "The system failed to read from “[_1]” because of an error: [_2]", "path",     \
     "error")                                                                                                \
  IN(IO, FileSeekError, Base, "The system failed to seek in “[_1]” because of an error: [_2]", "path",       \
     "error")                                                                                                \
  IN(IO, WriteError, Base, "The system failed to write [_1] bytes because of an error: [_2]", "length",      \
     "error")                                                                                                \
  IN(IO, CloseError, Base, "The system failed to close “[_1]” because of an error: [_2]", "path", "error")   \
  IN(IO, StatError, Base, "The system failed to obtain the status of “[_1]” because of an error: [_2]",      \
     "path", "error")                                                                                        \
  IN(IO, RenameError, Base, "The system failed to rename “[_1]” to “[_2]” because of an error: [_3]",        \
     "source", "destination", "error")                                                                       \
  IN(IO, LinkError, Base, "The system failed to link “[_1]” to “[_2]” because of an error: [_3]", "source",  \
     "destination", "error")                                                                                 \
  IN(IO, TruncateError, Base, "The system failed to truncate to [_1] bytes because of an error: [_2]",       \
     "length", "error")                                                                                      \
  IN(IO, FcntlError, Base, "A file-control call failed because of an error: [_1]", "error")                  \
  IN(IO, SelectError, Base, "Waiting on a handle failed because of an error: [_1]", "error")                 \
  IN(IO, FlockError, Base, "The system failed to lock “[_1]” because of an error: [_2]", "path", "error")    \
  IN(IO, LockFileError, Base, "The system failed to create the lock file “[_1]” because of an error: [_2]",  \
     "path", "error")                                                                                        \
  IN(IO, TempFileCreateError, Base,                                                                          \
     "The system failed to create the temporary file “[_1]” because of an error: [_2]", "path", "error")     \
  IN(IO, DirectoryCreateError, Base,                                                                         \
     "The system failed to create the directory “[_1]” because of an error: [_2]", "path", "error")          \
  IN(IO, ChdirError, Base, "The system failed to change to the directory “[_1]” because of an error: [_2]",  \
     "path", "error")                                                                                        \
  IN(IO, UnlinkError, Base, "The system failed to delete “[_1]” because of an error: [_2]", "path", "error") \
  IN(IO, ChmodError, Base,                                                                                   \
     "The system failed to change the permissions of “[_1]” because of an error: [_2]", "path", "error")     \
  IN(IO, ChownError, Base, "The system failed to change the owner of “[_1]” because of an error: [_2]",      \
     "path", "error")                                                                                        \
  IN(IO, DirectoryOpenError, Base,                                                                           \
     "The system failed to open the directory “[_1]” because of an error: [_2]", "path", "error")            \
  IN(IO, DirectoryDeleteError, Base,                                                                         \
     "The system failed to delete the directory “[_1]” because of an error: [_2]", "path", "error")          \
  IN(IO, BadOwnership, Base,                                                                                 \
     "The file “[_1]” is owned by user [_2], but process [_3] runs as user [_4] and group [_5].", "path",    \
     "file_uid", "pid", "euid", "egid")

namespace Tavrin::Exceptions {

using Base = ::Tavrin::Exception;

namespace detail {
// The relative type name of Ns::Class: "Ns" for the namespace's Base, else "Ns::Class".
constexpr std::string_view nested_name(std::string_view full, std::string_view cls, std::string_view ns) {
  return cls == "Base" ? ns : full;
}
// Whether a registered name belongs to the class: its last component is the class name (a
// namespace's Base class is registered under the namespace's name).
constexpr bool names_class(std::string_view name, std::string_view cls) {
  if (cls == "Base") return !name.empty() && name.find("Base") == std::string_view::npos;
  return name == cls || (name.size() > cls.size() + 2 && name.ends_with(cls) &&
                         name.substr(name.size() - cls.size() - 2, 2) == "::");
}
}  // namespace detail

// The class of a type. Its virtual members are only declared, so that its vtable, typeinfo and
// copies are emitted once, in the .cpp that defines them (TAVRIN_EXCEPTION_DEFINE_), and not in
// every unit that includes the declaration.
// Class, Parent and Qualified are names in a declaration, where parentheses cannot go.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TAVRIN_EXCEPTION_CLASS_(Class, Parent, Name)                                                      \
  class Class : public Parent {                                                                           \
   public:                                                                                                \
    using parent_type = Parent;                                                                           \
    static constexpr std::string_view type_name = Name;                                                   \
    static_assert(::Tavrin::Exceptions::detail::names_class(type_name, #Class), "name of another class"); \
    ::Tavrin::ExceptionPtr clone() const override;                                                        \
                                                                                                          \
   private:                                                                                               \
    void do_raise() const override;                                                                       \
  };

// The virtual members of a declared type, by its name as seen from where they are defined.
#define TAVRIN_EXCEPTION_DEFINE_(Qualified)               \
  auto Qualified::clone() const->::Tavrin::ExceptionPtr { \
    return std::make_shared<Qualified>(*this);            \
  }                                                       \
  void Qualified::do_raise() const {                      \
    throw *this;                                          \
  }
// NOLINTEND(bugprone-macro-parentheses)

#define TAVRIN_EXCEPTION_TOP_(Class, Parent, ...) TAVRIN_EXCEPTION_CLASS_(Class, Parent, #Class)
#define TAVRIN_EXCEPTION_IN_(Ns, Class, Parent, ...)                                               \
  namespace Ns {                                                                                   \
  TAVRIN_EXCEPTION_CLASS_(Class, Parent,                                                           \
                          ::Tavrin::Exceptions::detail::nested_name(#Ns "::" #Class, #Class, #Ns)) \
  }

TAVRIN_EXCEPTION_TYPES(TAVRIN_EXCEPTION_TOP_, TAVRIN_EXCEPTION_IN_)

#undef TAVRIN_EXCEPTION_TOP_
#undef TAVRIN_EXCEPTION_IN_

}  // namespace Tavrin::Exceptions

// A type that one module declares for itself, inside namespace Tavrin::Exceptions (or a namespace
// below it), registered by that module with Exception::register_type<Class>(message). In the
// module's .cpp, one line declares and defines it:
//   TAVRIN_EXCEPTION_TYPE(ForkError, Base, "IO::ForkError")
// A type that callers catch by name is declared in the module's header and defined once, at
// namespace scope, in its .cpp:
//   TAVRIN_EXCEPTION_TYPE_DECLARE(InvalidPattern, ::Tavrin::Exception, "Regex::InvalidPattern")
//   TAVRIN_EXCEPTION_TYPE_DEFINE(::Tavrin::Exceptions::Regex::InvalidPattern)
#define TAVRIN_EXCEPTION_TYPE(Class, Parent, Name) \
  TAVRIN_EXCEPTION_CLASS_(Class, Parent, Name)     \
  TAVRIN_EXCEPTION_DEFINE_(Class)
#define TAVRIN_EXCEPTION_TYPE_DECLARE(Class, Parent, Name) TAVRIN_EXCEPTION_CLASS_(Class, Parent, Name)
#define TAVRIN_EXCEPTION_TYPE_DEFINE(Qualified) TAVRIN_EXCEPTION_DEFINE_(Qualified)

namespace Tavrin {

// The relative type name under which the C++ type T is registered ("" for the base class).
template <class T>
constexpr std::string_view exception_type_name() {
  static_assert(std::is_base_of_v<Exception, T>, "not an exception type");
  if constexpr (std::is_same_v<T, Exception>) {
    return {};
  } else {
    return T::type_name;
  }
}

template <class T>
void Exception::register_type(MessageBuilder message) {
  register_type(
      std::string(T::type_name), std::string(exception_type_name<typename T::parent_type>()),
      [] { return std::make_shared<T>(); }, std::move(message));
}

template <class T>
ExceptionPtr create_exception(std::string_view phrase, List args = {}, Map extra = {}) {
  return Exception::create(exception_type_name<T>(), phrase, std::move(args), std::move(extra));
}
template <class T>
ExceptionPtr create_exception(Map fields = {}) {
  return Exception::create(exception_type_name<T>(), std::move(fields));
}
template <class T>
// Both are moved into the call; the check does not see the move through the template.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
ExceptionPtr create_raw_exception(std::string text, Map extra = {}) {
  return Exception::create_raw(exception_type_name<T>(), std::move(text), std::move(extra));
}

// Create an exception of the C++ type T and raise it.
template <class T>
[[noreturn]] void throw_exception(std::string_view phrase, List args = {}, Map extra = {}) {
  throw_exception(exception_type_name<T>(), phrase, std::move(args), std::move(extra));
}
template <class T>
[[noreturn]] void throw_exception(Map fields = {}) {
  throw_exception(exception_type_name<T>(), std::move(fields));
}
template <class T>
[[noreturn]] void throw_raw(std::string text, Map extra = {}) {
  throw_raw(exception_type_name<T>(), std::move(text), std::move(extra));
}

}  // namespace Tavrin
