/*
 * Exercises the parent-persona checks, the helpers that build and read error payloads, and the
 * list of functions a webmail session may call. The persona checks depend on process-wide state:
 * the app name, the replaceable callbacks in API::Account::checks and a flag that remembers a
 * check already passed. That state outlives a call, so the fixture resets it around its cases,
 * while the webmail case has no fixture and does its own resets.
 */
#include "Tavrin/APICommon/Persona.hpp"

#include <gtest/gtest.h>

#include "Tavrin/APICommon/Error.hpp"
#include "Tavrin/App.hpp"
#include "Tavrin/AppSafe.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Shared.hpp"

using namespace Tavrin;
namespace P = Tavrin::APICommon::Persona;

class Persona : public ::testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
  void TearDown() override { reset_process_state(); }
  // Guards the global callbacks for the life of the fixture, since AdministratorSide installs
  // lambdas that capture its own locals by reference.
  Local<API::Account::Checks> checks_{API::Account::checks};
};

TEST_F(Persona, AccountSide) {
  // Refused without the parent persona, again and again.
  auto refusal = P::get_expect_parent_error_pieces(Value());
  ASSERT_TRUE(refusal);
  EXPECT_FALSE(refusal->message.empty());
  // An undefined persona still appears in the payload as an undefined "detail", so the map has
  // both keys.
  EXPECT_EQ(refusal->payload, Value::map({{"type", "ExpectParent"}, {"detail", Value()}}));
  EXPECT_TRUE(P::get_expect_parent_error_pieces(Value("child")));
  // The parent persona passes, and so does every later check of the process.
  EXPECT_FALSE(P::get_expect_parent_error_pieces(Value("parent")));
  EXPECT_TRUE(P::settings.VERIFIED_ONCE);
  EXPECT_FALSE(P::get_expect_parent_error_pieces(Value()));
  reset_process_state();
  // The reset has dropped the remembered pass, so here it is the app name that lets calls without
  // a persona through.
  Local app(App::settings.appname, std::string("webmail"));
  EXPECT_FALSE(P::get_expect_parent_error_pieces(Value()));
  EXPECT_FALSE(P::get_expect_parent_error_pieces(Value()));
}

TEST_F(Persona, AdministratorSide) {
  Map record{{"child_workloads", "Mail"}};
  bool reseller = false;
  // The record is captured by reference, so assigning to it later changes what the next check
  // loads for bob.
  API::Account::checks.load_user_or_die = [&record](const std::string& user) -> Map {
    if (user == "ghost") throw_exception("UserNotFound", Map{{"name", Value(user)}});
    return record;
  };
  API::Account::checks.is_reseller = [&reseller](const std::string&) { return reseller; };
  auto refusal = P::get_vok_expect_parent_error_pieces(Value(), "bob");
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->message.find("“bob”"), std::string::npos) << refusal->message;
  EXPECT_FALSE(P::get_vok_expect_parent_error_pieces(Value("parent"), "bob"));
  // The loader would give root and the empty name the same record that refused bob, so these pass
  // because of the name and not the record.
  EXPECT_FALSE(P::get_vok_expect_parent_error_pieces(Value(), "root"));
  EXPECT_FALSE(P::get_vok_expect_parent_error_pieces(Value(), ""));
  record = Map{{"child_workloads", ""}};
  EXPECT_FALSE(P::get_vok_expect_parent_error_pieces(Value(), "bob"));
  // A record that cannot be loaded: a reseller passes, anyone else gets the loader's error.
  EXPECT_THROW(P::get_vok_expect_parent_error_pieces(Value(), "ghost"), Exceptions::UserNotFound);
  reseller = true;
  EXPECT_FALSE(P::get_vok_expect_parent_error_pieces(Value(), "ghost"));
}

TEST(APICommonError, PayloadAndType) {
  EXPECT_EQ(APICommon::Error::convert_to_payload("Quota", Map{{"used", 5}}),
            Value::map({{"type", "Quota"}, {"detail", Value::map({{"used", 5}})}}));
  EXPECT_FALSE(APICommon::Error::get_type(Value("text")));
  auto plain = Exception::create("InvalidParameter", "x");
  EXPECT_EQ(APICommon::Error::get_type(Value(ObjectPtr(plain))), "Tavrin::Exception::InvalidParameter");
  // A "type" set on the object wins over the name derived from its class.
  plain->set("type", Value("Custom"));
  EXPECT_EQ(APICommon::Error::get_type(Value(ObjectPtr(plain))), "Custom");
}

TEST(AppSafe, DenyByDefault) {
  reset_process_state();
  Local app(App::settings.appname, std::string("webmail"));
  EXPECT_EQ(AppSafe::checksafefunc("Email", "list_pops", "3"), 0);
  // The version comes before the function name here but after it in checksafefunc.
  EXPECT_EQ(AppSafe::makewebmailsafe("Email", "3", "list_pops"), 1);
  EXPECT_EQ(AppSafe::checksafefunc("Email", "list_pops", "3"), 1);
  EXPECT_EQ(AppSafe::checksafefunc("Email", "list_pops", "2"), 0);
  EXPECT_EQ(AppSafe::checksafefunc("Email", "delete_pop", "3"), 0);
  // An explicit rebuild starts again from the shipped rows.
  AppSafe::load_webmail_appsafe();
  EXPECT_EQ(AppSafe::checksafefunc("Email", "list_pops", "3"), 0);
  // The row is allowed again first, so the 0 below can come only from the changed app name.
  AppSafe::makewebmailsafe("Email", "3", "list_pops");
  App::settings.appname = "tavrin";
  EXPECT_EQ(AppSafe::checksafefunc("Email", "list_pops", "3"), 0);
  reset_process_state();
}
