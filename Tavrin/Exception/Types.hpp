// The exception types. Each is Tavrin::Exceptions::<relative name>, registered under that name
// with its parent, so that creation by name and catch by C++ type agree. Included by
// Tavrin/Exception.hpp; do not include on its own.
#pragma once

#define TAVRIN_EXCEPTION_TYPE(Name, Parent)                                                       \
  class Name : public Parent {                                                                     \
   public:                                                                                         \
    [[noreturn]] void raise() const override { throw *this; }                                      \
    ::Tavrin::ExceptionPtr clone() const override { return std::make_shared<Name>(*this); }        \
  };

namespace Tavrin::Exceptions {

using Base = ::Tavrin::Exception;

// General-purpose failure with a phrase or a raw text.
TAVRIN_EXCEPTION_TYPE(Generic, Base)
// A wait that timed out (lock waits, handle waits).
TAVRIN_EXCEPTION_TYPE(Timeout, Generic)
// A system call failed (clock reading, sleep): phrase with errno.
TAVRIN_EXCEPTION_TYPE(SystemCall, Base)
TAVRIN_EXCEPTION_TYPE(InvalidParameter, Base)
TAVRIN_EXCEPTION_TYPE(MissingParameter, Base)
TAVRIN_EXCEPTION_TYPE(FunctionNotImplemented, Base)
TAVRIN_EXCEPTION_TYPE(ModuleLoadError, Base)
TAVRIN_EXCEPTION_TYPE(JSONParseError, Base)
TAVRIN_EXCEPTION_TYPE(ContextError, Base)
TAVRIN_EXCEPTION_TYPE(LocaleError, Base)
// Several failures at once: field "exceptions" lists them.
TAVRIN_EXCEPTION_TYPE(Collection, Base)
TAVRIN_EXCEPTION_TYPE(PrivilegesNotReduced, Base)
TAVRIN_EXCEPTION_TYPE(RootProhibited, Base)
TAVRIN_EXCEPTION_TYPE(AccessDeniedToAccount, Base)
TAVRIN_EXCEPTION_TYPE(FeatureNotEnabled, Base)
TAVRIN_EXCEPTION_TYPE(ForbiddenInDemoMode, Base)
TAVRIN_EXCEPTION_TYPE(UserNotFound, Base)
TAVRIN_EXCEPTION_TYPE(ProcessStartError, Base)

namespace ProcessFailed {
TAVRIN_EXCEPTION_TYPE(Base, ::Tavrin::Exception)
TAVRIN_EXCEPTION_TYPE(Signal, Base)
TAVRIN_EXCEPTION_TYPE(Error, Base)
TAVRIN_EXCEPTION_TYPE(Timeout, Base)
}  // namespace ProcessFailed

// File and handle operations; every one has "error" (errno number) and error_name().
namespace IO {
TAVRIN_EXCEPTION_TYPE(Base, ::Tavrin::Exception)
TAVRIN_EXCEPTION_TYPE(FileOpenError, Base)
TAVRIN_EXCEPTION_TYPE(FileNotFound, FileOpenError)
TAVRIN_EXCEPTION_TYPE(PipeOpenError, Base)
TAVRIN_EXCEPTION_TYPE(FileReadError, Base)
TAVRIN_EXCEPTION_TYPE(FileSeekError, Base)
TAVRIN_EXCEPTION_TYPE(WriteError, Base)
TAVRIN_EXCEPTION_TYPE(CloseError, Base)
TAVRIN_EXCEPTION_TYPE(StatError, Base)
TAVRIN_EXCEPTION_TYPE(RenameError, Base)
TAVRIN_EXCEPTION_TYPE(LinkError, Base)
TAVRIN_EXCEPTION_TYPE(TruncateError, Base)
TAVRIN_EXCEPTION_TYPE(FcntlError, Base)
TAVRIN_EXCEPTION_TYPE(SelectError, Base)
TAVRIN_EXCEPTION_TYPE(FlockError, Base)
TAVRIN_EXCEPTION_TYPE(LockFileError, Base)
TAVRIN_EXCEPTION_TYPE(TempFileCreateError, Base)
TAVRIN_EXCEPTION_TYPE(DirectoryCreateError, Base)
TAVRIN_EXCEPTION_TYPE(ChdirError, Base)
TAVRIN_EXCEPTION_TYPE(UnlinkError, Base)
TAVRIN_EXCEPTION_TYPE(ChmodError, Base)
TAVRIN_EXCEPTION_TYPE(ChownError, Base)
TAVRIN_EXCEPTION_TYPE(DirectoryOpenError, Base)
TAVRIN_EXCEPTION_TYPE(DirectoryDeleteError, Base)
TAVRIN_EXCEPTION_TYPE(BadOwnership, Base)
}  // namespace IO

}  // namespace Tavrin::Exceptions
