#include "Tavrin/Exception.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <typeinfo>

#include "Tavrin/Args.hpp"
#include "Tavrin/Args/Filter.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/SafeFile.hpp"
#include "Tavrin/Shared.hpp"

using Tavrin::Exception;
namespace X = Tavrin::Exceptions;

TEST(Exception, EveryTypeIsCreatedByNameAndCaughtAsItsOwnType) {
  auto names = Exception::type_names();
  ASSERT_GE(names.size(), 40u);
  for (const auto& name : names) {
    auto e = Exception::create(name);
    EXPECT_EQ(e->type(), name);
    EXPECT_TRUE(e->isa(name));
    EXPECT_TRUE(e->isa(""));
    EXPECT_EQ(e->class_name(), "Tavrin::Exception::" + name);
    EXPECT_FALSE(e->to_string().empty()) << name;
    EXPECT_NE(e->to_string().find(e->id()), std::string::npos);
    EXPECT_EQ(e->to_string_no_id().find(e->id()), std::string::npos);
    // raise() throws the most derived type: clone()'s dynamic type must survive a throw.
    try {
      e->raise();
    } catch (const Exception& caught) {
      EXPECT_EQ(typeid(caught), typeid(*e)) << name;
      EXPECT_EQ(caught.type(), name);
    }
  }
}

// The registry is generated from the type table: every row is registered under the name of its
// C++ class, with its C++ parent's name, and creating it by that name gives that C++ class.
namespace {
template <class T>
void expect_registered_as_its_class(std::size_t& rows) {
  ++rows;
  using Parent = typename T::parent_type;
  static_assert(std::is_base_of_v<Parent, T>);
  const std::string name(T::type_name);
  EXPECT_EQ(Exception::type_parent(name), std::string(Tavrin::exception_type_name<Parent>())) << name;
  auto e = Exception::create(name);
  EXPECT_EQ(typeid(*e), typeid(T)) << name;
  EXPECT_NE(dynamic_cast<const Parent*>(e.get()), nullptr) << name;
  EXPECT_EQ(Tavrin::create_exception<T>()->type(), name);
  EXPECT_THROW(Tavrin::throw_exception<T>("x"), T);
}
}  // namespace

TEST(Exception, RegistryMatchesTheClassTable) {
  std::size_t rows = 0;
#define ROW_TOP(Class, ...) expect_registered_as_its_class<X::Class>(rows);
#define ROW_IN(Ns, Class, ...) expect_registered_as_its_class<X::Ns::Class>(rows);
  TAVRIN_EXCEPTION_TYPES(ROW_TOP, ROW_IN)
#undef ROW_TOP
#undef ROW_IN
  // Types that one module declares for itself, registered the same way from their class.
  expect_registered_as_its_class<X::Regex::InvalidPattern>(rows);
  expect_registered_as_its_class<X::Regex::MatchLimit>(rows);
  expect_registered_as_its_class<X::InvalidFilterType>(rows);
  expect_registered_as_its_class<X::EmptyParameter>(rows);
  expect_registered_as_its_class<X::RoleNotEnabled>(rows);
  expect_registered_as_its_class<X::IO::FileCreateError>(rows);
  EXPECT_LE(rows, Exception::type_names().size());

  // Every registered name, the module types included, creates an object of that type whose
  // parent chain is registered.
  for (const auto& name : Exception::type_names()) {
    auto parent = Exception::type_parent(name);
    ASSERT_TRUE(parent.has_value()) << name;
    EXPECT_TRUE(Exception::type_exists(*parent)) << name;
    auto e = Exception::create(name);
    EXPECT_NE(typeid(*e), typeid(Exception)) << name;
    EXPECT_TRUE(e->isa(*parent)) << name;
  }

  // The names that callers and data use, spelt out: relative name and parent.
  const struct {
    const char* name;
    const char* parent;
  } known[] = {
      {"Generic", ""},
      {"Timeout", "Generic"},
      {"InvalidParameter", ""},
      {"ProcessFailed", ""},
      {"ProcessFailed::Timeout", "ProcessFailed"},
      {"IO", ""},
      {"IO::FileOpenError", "IO"},
      {"IO::FileNotFound", "IO::FileOpenError"},
      {"IO::BadOwnership", "IO"},
  };
  for (const auto& k : known) EXPECT_EQ(Exception::type_parent(k.name), std::string(k.parent)) << k.name;
  EXPECT_EQ(X::IO::Base::type_name, "IO");
  EXPECT_EQ(X::ProcessFailed::Base::type_name, "ProcessFailed");
  EXPECT_EQ(Tavrin::exception_type_name<Exception>(), "");
  EXPECT_EQ(Exception::type_parent("No::Such::Type"), std::nullopt);
}

// raise() is [[noreturn]] for the compiler even through a base pointer, and still throws the
// most derived type.
TEST(Exception, RaiseThroughABasePointerThrowsTheMostDerivedType) {
  Tavrin::ExceptionPtr e = Tavrin::create_exception<X::IO::FileNotFound>({{"path", "/p"}, {"error", ENOENT}});
  auto through_base = [](const Tavrin::ExceptionPtr& p) -> int { p->raise(); };
  EXPECT_THROW(through_base(e), X::IO::FileNotFound);
}

TEST(Exception, CatchByParentTypeAndFieldsKeepErrnoNumbers) {
  try {
    Tavrin::throw_exception("IO::FileNotFound", {{"path", "/nope"}, {"error", ENOENT}});
  } catch (const X::IO::FileOpenError& e) {
    EXPECT_EQ(e.get("error").as_int(), 2);
    EXPECT_EQ(e.error_name(), "ENOENT");
    EXPECT_TRUE(e.isa("IO::FileOpenError"));
    EXPECT_TRUE(e.isa("IO"));
    EXPECT_FALSE(e.isa("IO::StatError"));
    EXPECT_NE(e.to_string_no_id().find("/nope"), std::string::npos);
    return;
  }
  FAIL() << "not caught as the parent type";
}

TEST(Exception, FileOpenMessageNamesPathAndSystemError) {
  auto e = Exception::create("IO::FileOpenError", {{"path", "/etc/x"}, {"error", EACCES}, {"mode", "<"}});
  EXPECT_EQ(e->to_string_no_id(),
            "The system failed to open the file “/etc/x” because of an error: Permission denied");
  EXPECT_EQ(e->error_number(), EACCES);
  EXPECT_EQ(e->get("mode").as_bytes(), "<");
  EXPECT_TRUE(e->get("absent").is_undef());
}

TEST(Exception, PhraseShapesAndBaseClassOperation) {
  auto base = Exception::create("", "Value “[_1]” and [_2]; [_3] stays; ~[literal~]", {"a", 2});
  EXPECT_EQ(base->type(), "");
  EXPECT_EQ(typeid(*base), typeid(Exception));
  EXPECT_EQ(base->class_name(), "Tavrin::Exception");
  EXPECT_EQ(base->to_string_no_id(), "Value “a” and 2;  stays; [literal]");

  auto extra = Exception::create("InvalidParameter", "Bad [_1].", {"x"}, {{"length", 5}});
  EXPECT_EQ(extra->get("length").as_int(), 5);
  EXPECT_EQ(extra->to_en_string_no_id(), "Bad x.");

  auto raw = Exception::create_raw("", "[_1] not a phrase", {{"details", "d"}});
  EXPECT_EQ(raw->to_locale_string_no_id(), "[_1] not a phrase");
  EXPECT_EQ(raw->get("details").as_bytes(), "d");
}

TEST(Exception, LocalizationGoesThroughTheRendererHookUnlessSwitchedOff) {
  Tavrin::Local hook(Exception::settings.renderer,
                     std::function<std::string(std::string_view, const Tavrin::List&, bool)>(
                         [](std::string_view p, const Tavrin::List& a, bool localize) {
                           return (localize ? "L:" : "") + Exception::fill_in(p, a);
                         }));
  auto e = Exception::create("Generic", "Hello [_1]", {"w"});
  EXPECT_EQ(e->to_locale_string_no_id(), "L:Hello w");
  EXPECT_EQ(e->to_en_string_no_id(), "Hello w");
  Tavrin::Local off(Exception::settings.LOCALIZE_STRINGS, false);
  EXPECT_EQ(e->to_locale_string_no_id(), e->to_en_string_no_id());
}

TEST(Exception, GetStringOfAnyCaughtError) {
  EXPECT_EQ(Tavrin::get_string("plain text"), "plain text");
  std::exception_ptr p;
  try {
    throw std::runtime_error("std failure");
  } catch (...) {
    p = std::current_exception();
  }
  EXPECT_EQ(Tavrin::get_string(p), "std failure");
  try {
    Tavrin::throw_exception("Generic", "typed [_1]", {1});
  } catch (...) {
    p = std::current_exception();
  }
  EXPECT_EQ(Tavrin::get_string_no_id(p), "typed 1");
  EXPECT_EQ(Tavrin::get_string(p).rfind("(XID ", 0), 0u);
  // Creating another exception while handling one does not disturb the caught one.
  auto other = Exception::create("Generic", "wrapper: [_1]", {Tavrin::get_string_no_id(p)});
  EXPECT_EQ(other->to_string_no_id(), "wrapper: typed 1");
  EXPECT_EQ(Tavrin::get_string_no_id(p), "typed 1");
}

TEST(Exception, IdAuxiliaryExceptionsAndStackTrace) {
  auto e = Exception::create("Generic", "outer");
  e->set_id("fixed1");
  EXPECT_EQ(e->to_string(), "(XID fixed1) outer");
  EXPECT_STREQ(e->what(), "(XID fixed1) outer");
  auto a = Exception::create("Timeout", "first"), b = Exception::create("Generic", "second");
  e->add_auxiliary_exception(a);
  e->add_auxiliary_exception(b);
  ASSERT_EQ(e->get_auxiliary_exceptions().size(), 2u);
  EXPECT_EQ(e->get_auxiliary_exceptions()[0], a);
  EXPECT_FALSE(e->longmess().empty());
  {
    auto guard = Exception::get_stack_trace_suppressor();
    EXPECT_TRUE(Exception::create("Generic", "quiet")->longmess().empty());
  }
  EXPECT_FALSE(Exception::create("Generic", "loud")->longmess().empty());
}

TEST(Exception, UnknownTypeStillRaisesAReadableBaseException) {
  auto e = Exception::create("No::Such::Type", "text");
  EXPECT_EQ(typeid(*e), typeid(Exception));
  EXPECT_NE(e->to_string_no_id().find("No::Such::Type"), std::string::npos);
}

TEST(Exception, ErrnoIsKeptAcrossCreation) {
  errno = EXDEV;
  auto e = Exception::create("IO::RenameError", {{"source", "a"}, {"destination", "b"}, {"error", EPERM}});
  (void)e->to_string();
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(Tavrin::errno_name(EPERM), "EPERM");
}
