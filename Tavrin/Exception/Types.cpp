// Registration of every exception type: its parent and how it words a message from its fields.
#include <initializer_list>

#include "Tavrin/Exception.hpp"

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

template <class T>
void reg(const char* name, const char* parent, Exception::MessageBuilder message) {
  Exception::register_type(name, parent, [] { return std::make_shared<T>(); }, std::move(message));
}

struct Registrations {
  Registrations() {
    namespace X = Exceptions;
    namespace IO = Exceptions::IO;
    namespace PF = Exceptions::ProcessFailed;
    reg<X::Generic>("Generic", "", from_fields("An unknown error occurred.", {}));
    reg<X::Timeout>("Timeout", "Generic", from_fields("The operation timed out.", {}));
    reg<X::SystemCall>("SystemCall", "", from_fields("A system call failed: [_1]", {"error"}));
    reg<X::InvalidParameter>("InvalidParameter", "", from_fields("Invalid parameter.", {}));
    reg<X::MissingParameter>("MissingParameter", "", from_fields("Provide the “[_1]” parameter.", {"name"}));
    reg<X::FunctionNotImplemented>("FunctionNotImplemented", "",
                                   from_fields("The module “[_1]” has no function “[_2]”.", {"module", "function"}));
    reg<X::ModuleLoadError>("ModuleLoadError", "",
                            from_fields("The system failed to load the module “[_1]” because of an error: [_2]",
                                        {"module", "error"}));
    reg<X::JSONParseError>("JSONParseError", "",
                           from_fields("The system failed to parse the JSON text: [_1]", {"error"}));
    reg<X::ContextError>("ContextError", "", from_fields("The function was called in the wrong context.", {}));
    reg<X::LocaleError>("LocaleError", "", from_fields("The locale could not be set.", {}));
    reg<X::Collection>("Collection", "", from_fields("Several errors occurred: [_1]", {"exceptions"}));
    reg<X::PrivilegesNotReduced>("PrivilegesNotReduced", "",
                                 from_fields("This process runs with privileges that are not fully reduced.", {}));
    reg<X::RootProhibited>("RootProhibited", "", from_fields("This action cannot be taken as root.", {}));
    reg<X::AccessDeniedToAccount>("AccessDeniedToAccount", "",
                                  from_fields("The user “[_1]” has no access to the account “[_2]”.", {"user", "account"}));
    reg<X::FeatureNotEnabled>("FeatureNotEnabled", "",
                              from_fields("The feature “[_1]” is not enabled for this account.", {"feature_name"}));
    reg<X::ForbiddenInDemoMode>("ForbiddenInDemoMode", "",
                                from_fields("This action is not available in demo mode.", {}));
    reg<X::UserNotFound>("UserNotFound", "", from_fields("The user “[_1]” does not exist.", {"name"}));
    reg<X::ProcessStartError>("ProcessStartError", "",
                              from_fields("The system failed to start “[_1]”: [_2]", {"program", "error"}));

    reg<PF::Base>("ProcessFailed", "", from_fields("The program “[_1]” failed.", {"program"}));
    reg<PF::Signal>("ProcessFailed::Signal", "ProcessFailed",
                    from_fields("The program “[_1]” ended because of signal [_2].", {"program", "signal_code"}));
    reg<PF::Error>("ProcessFailed::Error", "ProcessFailed",
                   from_fields("The program “[_1]” ended with error code [_2].", {"program", "error_code"}));
    reg<PF::Timeout>("ProcessFailed::Timeout", "ProcessFailed",
                     from_fields("The program “[_1]” (process [_2]) did not finish within [_3] seconds.",
                                 {"program", "pid", "timeout"}));

    reg<IO::Base>("IO", "", from_fields("An input or output error occurred: [_1]", {"error"}));
    reg<IO::FileOpenError>("IO::FileOpenError", "IO",
                           from_fields("The system failed to open the file “[_1]” because of an error: [_2]",
                                       {"path", "error"}));
    reg<IO::FileNotFound>("IO::FileNotFound", "IO::FileOpenError",
                          from_fields("The file “[_1]” does not exist.", {"path"}));
    reg<IO::PipeOpenError>("IO::PipeOpenError", "IO",
                           from_fields("The system failed to start the command “[_1]” because of an error: [_2]",
                                       {"command", "error"}));
    reg<IO::FileReadError>("IO::FileReadError", "IO",
                           from_fields("The system failed to read from “[_1]” because of an error: [_2]",
                                       {"path", "error"}));
    reg<IO::FileSeekError>("IO::FileSeekError", "IO",
                           from_fields("The system failed to seek in “[_1]” because of an error: [_2]",
                                       {"path", "error"}));
    reg<IO::WriteError>("IO::WriteError", "IO",
                        from_fields("The system failed to write [_1] bytes because of an error: [_2]",
                                    {"length", "error"}));
    reg<IO::CloseError>("IO::CloseError", "IO",
                        from_fields("The system failed to close “[_1]” because of an error: [_2]", {"path", "error"}));
    reg<IO::StatError>("IO::StatError", "IO",
                       from_fields("The system failed to obtain the status of “[_1]” because of an error: [_2]",
                                   {"path", "error"}));
    reg<IO::RenameError>("IO::RenameError", "IO",
                         from_fields("The system failed to rename “[_1]” to “[_2]” because of an error: [_3]",
                                     {"source", "destination", "error"}));
    reg<IO::LinkError>("IO::LinkError", "IO",
                       from_fields("The system failed to link “[_1]” to “[_2]” because of an error: [_3]",
                                   {"source", "destination", "error"}));
    reg<IO::TruncateError>("IO::TruncateError", "IO",
                           from_fields("The system failed to truncate to [_1] bytes because of an error: [_2]",
                                       {"length", "error"}));
    reg<IO::FcntlError>("IO::FcntlError", "IO",
                        from_fields("A file-control call failed because of an error: [_1]", {"error"}));
    reg<IO::SelectError>("IO::SelectError", "IO",
                         from_fields("Waiting on a handle failed because of an error: [_1]", {"error"}));
    reg<IO::FlockError>("IO::FlockError", "IO",
                        from_fields("The system failed to lock “[_1]” because of an error: [_2]", {"path", "error"}));
    reg<IO::LockFileError>("IO::LockFileError", "IO",
                           from_fields("The system failed to create the lock file “[_1]” because of an error: [_2]",
                                       {"path", "error"}));
    reg<IO::TempFileCreateError>(
        "IO::TempFileCreateError", "IO",
        from_fields("The system failed to create the temporary file “[_1]” because of an error: [_2]",
                    {"path", "error"}));
    reg<IO::DirectoryCreateError>(
        "IO::DirectoryCreateError", "IO",
        from_fields("The system failed to create the directory “[_1]” because of an error: [_2]", {"path", "error"}));
    reg<IO::ChdirError>("IO::ChdirError", "IO",
                        from_fields("The system failed to change to the directory “[_1]” because of an error: [_2]",
                                    {"path", "error"}));
    reg<IO::UnlinkError>("IO::UnlinkError", "IO",
                         from_fields("The system failed to delete “[_1]” because of an error: [_2]", {"path", "error"}));
    reg<IO::ChmodError>("IO::ChmodError", "IO",
                        from_fields("The system failed to change the permissions of “[_1]” because of an error: [_2]",
                                    {"path", "error"}));
    reg<IO::ChownError>("IO::ChownError", "IO",
                        from_fields("The system failed to change the owner of “[_1]” because of an error: [_2]",
                                    {"path", "error"}));
    reg<IO::DirectoryOpenError>(
        "IO::DirectoryOpenError", "IO",
        from_fields("The system failed to open the directory “[_1]” because of an error: [_2]", {"path", "error"}));
    reg<IO::DirectoryDeleteError>(
        "IO::DirectoryDeleteError", "IO",
        from_fields("The system failed to delete the directory “[_1]” because of an error: [_2]", {"path", "error"}));
    reg<IO::BadOwnership>(
        "IO::BadOwnership", "IO",
        from_fields("The file “[_1]” is owned by user [_2], but process [_3] runs as user [_4] and group [_5].",
                    {"path", "file_uid", "pid", "euid", "egid"}));
  }
};
Registrations registrations;

}  // namespace
}  // namespace Tavrin
