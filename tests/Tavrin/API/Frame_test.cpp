/*
 * Sends calls to a made-up module through A::execute and checks what the frame does around a
 * module function: refusals before it runs, errors turned into results, and paging, filtering and
 * sorting of its data afterwards. The module's functions record into the global seen, whose call
 * count tells a refused call from one that ran and failed. The fixture replaces the account checks
 * and services with lambdas that read its own members, so a test can change a member and call
 * again. Registrations must be removed and process state reset between tests, because both outlive
 * a single test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "Tavrin/API.hpp"
#include "Tavrin/API/Analytics.hpp"
#include "Tavrin/APICommon/Persona.hpp"
#include "Tavrin/App.hpp"
#include "Tavrin/AppSafe.hpp"
#include "Tavrin/Env.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/IxHash.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "tests/support/Fixture.hpp"

using namespace Tavrin;
namespace A = Tavrin::API;

namespace {

// What the test module's functions saw.
struct Seen {
  // Zero after a call proves that the frame refused it before the function was reached. Tests that
  // make several calls reset it before the one they count.
  int calls = 0;
  std::string context;
  std::string ixhash_modify;
  std::optional<std::string> password;
} seen;

// Ids count from 0 while api.paginate_start counts from 1, so the record at start 21 has id 20.
// The names n0, n1 and so on give the filter tests a text to match.
Value records(int n) {
  List out;
  for (int i = 0; i < n; ++i) out.push_back(Value::map({{"id", i}, {"name", "n" + std::to_string(i)}}));
  return Value(std::move(out));
}

// Serves as the registry's builder and returns a fresh module each time, so a test can extend a
// copy with another function and register that instead.
A::Module test_module() {
  A::Module m;
  A::Table t;
  t.entries["demo_ok"].allow_demo = true;
  t.entries["needs_ftp"].needs_feature = "ftp";
  // Lets demo accounts past, so that a refusal of this function can come from the missing feature
  // alone.
  t.entries["needs_ftp"].allow_demo = true;
  t.entries["nested"].requires_json = true;
  t.entries["nested"].allow_demo = true;
  t.entries["on_worker"].worker_node_type = "Mail";
  t.entries["counted"].allow_demo = true;
  // The callback receives the operation and the raw arguments and adds their number to the
  // payload. A call with api.analytics as its one argument gives raw_count 1.
  t.entries["counted"].analytics = A::AnalyticsControl{
      "read", "thing",
      [](Analytics::Operation& op, const Map& raw) { op.payload().set("raw_count", Value(raw.size())); }};
  t.entries["counted_bad"].allow_demo = true;
  // Has no verb, which makes the control invalid; the function itself works, so the Analytics test
  // can see what a bad control does to a good call.
  t.entries["counted_bad"].analytics = A::AnalyticsControl{std::nullopt, "thing", nullptr};
  m.table = t;
  // Reads the context and settings while the function runs. The frame puts them back on return, so
  // a test looking afterwards would see the outer values.
  auto record = [](Args&, Result&) {
    ++seen.calls;
    seen.context = App::settings.context;
    seen.ixhash_modify = IxHash::settings.Modify;
    if (const char* p = std::getenv("REMOTE_PASSWORD"))
      seen.password = p;
    else
      seen.password.reset();
  };
  m.functions["ok"] = [record](Args& a, Result& r) {
    record(a, r);
    r.data(Value(a.get("x")));
    // Changes the argument object on purpose; CallerArgumentsAreNeverChanged then checks that the
    // caller's map has no such key.
    a.add("added", "yes");
    return Value(1);
  };
  // These functions share one body, so differences in how their calls end come from their table
  // entries or the request.
  for (const char* name : {"demo_ok", "needs_ftp", "nested", "on_worker", "counted", "counted_bad"})
    m.functions[name] = [record](Args& a, Result& r) {
      record(a, r);
      return Value(1);
    };
  // Reports whether an argument survived the frame's own handling. It does not record, so
  // seen.calls stays as it was.
  m.functions["sees"] = [](Args& a, Result& r) {
    r.data(Value(a.exists(std::string(to_text(a.get("name"))))));
    return Value(1);
  };
  // The text "0" counts as false: the status becomes 0, yet the data set before the return is
  // kept.
  m.functions["false_with_data"] = [record](Args& a, Result& r) {
    record(a, r);
    r.data(Value("partial"));
    return Value("0");
  };
  // An error in the result does not lower the status; the return value decides it.
  m.functions["true_with_error"] = [record](Args& a, Result& r) {
    record(a, r);
    r.error("Something odd.");
    return Value(1);
  };
  m.functions["throws_product"] = [record](Args& a, Result& r) -> Value {
    record(a, r);
    throw_exception("InvalidParameter", "Bad “[_1]”.", {"v"});
  };
  m.functions["throws_std"] = [record](Args& a, Result& r) -> Value {
    record(a, r);
    throw std::runtime_error("plain failure");
  };
  m.functions["throws_other"] = [record](Args& a, Result& r) -> Value {
    record(a, r);
    // An int has no message to report, so this reaches the frame's fallback text "unknown error".
    throw 42;
  };
  m.functions["needs_arg"] = [record](Args& a, Result& r) -> Value {
    record(a, r);
    return a.get_length_required("name");
  };
  m.functions["list"] = [record](Args& a, Result& r) {
    record(a, r);
    r.data(records(static_cast<int>(to_number(a.get("n")))));
    return Value(1);
  };
  m.functions["scalars"] = [record](Args& a, Result& r) {
    record(a, r);
    r.data(Value::list({"c", "a", "b"}));
    return Value(1);
  };
  return m;
}

// Holds the values that the replaced checks answer with. A test sets account_, demo_ or feature_
// and the next call sees it, with no need to install a new lambda.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs first, so that nothing it clears can undo the registrations and lambdas set up below.
    reset_process_state();
    seen = Seen{};
    A::Registry::add("FrameTest", test_module);
    // The builder itself throws, which stands for a module that is registered but cannot be
    // loaded.
    A::Registry::add("Broken", []() -> A::Module { throw std::runtime_error("syntax error at line 3"); });
    checks_.user = [] { return std::string("alice"); };
    checks_.load_current_user = [this](const std::string&) { return account_; };
    checks_.is_demo = [this](const std::string&) { return demo_; };
    // With feature_ empty, as at the start, no named feature matches, so "ftp" is refused until a
    // test sets it.
    checks_.has_feature = [this](const std::string&, const std::string& f) { return f == feature_; };
    services_.log = [this](std::string_view level, std::string_view text) {
      log_ += std::string(level) + ": " + std::string(text) + "\n";
    };
  }
  void TearDown() override {
    // The registry outlives the fixture, so both modules have to be taken out here.
    A::Registry::remove("FrameTest");
    A::Registry::remove("Broken");
    reset_process_state();
  }

  Map account_;
  bool demo_ = false;
  std::string feature_;
  std::string log_;
  // The guards put the global checks and services back when the fixture is destroyed. SetUp's
  // lambdas hold this, so they must not stay behind in the globals.
  Local<A::Account::Checks> checks_guard_{A::Account::checks};
  A::Account::Checks& checks_ = A::Account::checks;
  Local<A::Services> services_guard_{A::services};
  A::Services& services_ = A::services;
};

}  // namespace

TEST_F(Frame, FailureMatrix) {
  struct Case {
    const char* module;
    std::string function;
    int status;
    bool ran;
    const char* error;  // part of the errors text ("" = none)
    Value data;
    bool logged;
    bool demo = false;  // a demo account: only allow_demo functions pass the requirement check
    Map args = {};
  };
  // The rows follow the stages of a call: function name, module, function, requirements, then the
  // function's own outcome. The first six fail before any function is found, and they are the ones
  // that are logged. The functions that throw still count as run, because they record first.
  const std::vector<Case> cases = {
      {"FrameTest", "bad-name", 0, false, "The function name “bad-name” is not valid.", Value(), true},
      {"FrameTest", "_private", 0, false, "is not valid", Value(), true},
      {"NoSuchModule", "ok", 0, false, "failed to load the module “NoSuchModule”", Value(), true},
      {"Broken", "ok", 0, false, "syntax error at line 3", Value(), true},
      {"../etc", "ok", 0, false, "failed to load the module", Value(), true},
      {"FrameTest", "missing", 0, false, "The function “missing” does not exist in the module “FrameTest”.",
       Value(), true},
      {"FrameTest", "ok", 0, false, "demo mode", Value(), false,
       true},  // no table entry: the demo check runs
      {"FrameTest", "demo_ok", 1, true, "", Value(), false, true},
      {"FrameTest", "needs_ftp", 0, false, "The feature “ftp” is not enabled", Value(), false},
      {"FrameTest", "throws_product", 0, true, "Bad “v”.", Value(), false},
      {"FrameTest", "throws_std", 0, true, "plain failure", Value(), false},
      {"FrameTest", "throws_other", 0, true, "unknown error", Value(), false},
      {"FrameTest", "false_with_data", 0, true, "", Value("partial"), false},
      {"FrameTest", "true_with_error", 1, true, "Something odd.", Value(), false},
      {"FrameTest", "demo_ok", 1, true, "", Value(), false},
      // The argument object cannot be built: a column selection that is no list of names.
      {"FrameTest", "demo_ok", 0, false, "Every selected column must have a name.", Value(), false, false,
       Map{{"api.columns_x", Value::list({"a"})}}},
  };
  for (const auto& c : cases) {
    // Clears the count and the log, so each row is judged on its own call.
    seen = Seen{};
    log_.clear();
    demo_ = c.demo;
    auto r = A::execute(c.module, c.function, c.args);
    const std::string label = std::string(c.module) + "::" + c.function;
    EXPECT_EQ(r->status(), c.status) << label;
    EXPECT_EQ(seen.calls, c.ran ? 1 : 0) << label;
    if (*c.error) {
      EXPECT_NE(r->errors_as_string().find(c.error), std::string::npos)
          << label << ": " << r->errors_as_string();
    } else {
      // Where no error is expected the errors must be undefined; an empty list would not pass.
      EXPECT_TRUE(r->errors().is_undef()) << label << ": " << r->errors_as_string();
    }
    EXPECT_EQ(r->data(), c.data) << label;
    EXPECT_TRUE(r->messages().is_undef()) << label;
    EXPECT_EQ(!log_.empty(), c.logged) << label << ": " << log_;
  }
  // A missing argument thrown by a getter is the call's error.
  auto r = A::execute("FrameTest", "needs_arg", Map{{"name", ""}});
  // The name was given but empty, which get_length_required treats like a missing one.
  EXPECT_EQ(r->status(), 0);
  EXPECT_NE(r->errors_as_string().find("“name”"), std::string::npos) << r->errors_as_string();
}

TEST_F(Frame, FunctionNameLengthLimit) {
  // The limit is inclusive: 1024 characters pass and 1025 do not.
  EXPECT_EQ(A::_function_is_safe(std::string(1024, 'a')), 1);
  EXPECT_EQ(A::_function_is_safe(std::string(1025, 'a')), 0);
  EXPECT_EQ(A::_function_is_safe("a.b"), 0);
  EXPECT_EQ(A::_function_is_safe("list_files2"), 1);
  // 1025 characters are refused before the module is looked at.
  auto r = A::execute("NoSuchModule", std::string(1025, 'a'));
  EXPECT_NE(r->errors_as_string().find("is not valid"), std::string::npos);
  // An unknown module's message contains "load", so its absence shows that the name was refused
  // first.
  EXPECT_EQ(r->errors_as_string().find("load"), std::string::npos);
  // 1024 pass the rule and fail only because the module has no such function.
  r = A::execute("FrameTest", std::string(1024, 'a'));
  EXPECT_NE(r->errors_as_string().find("does not exist"), std::string::npos);
}

TEST_F(Frame, CallerArgumentsAreNeverChanged) {
  const Map args{{"x", "value"}, {"api.paginate_start", "1"}};
  const Map before = args;
  auto r = A::execute("FrameTest", "ok", args);
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(r->data(), Value("value"));
  EXPECT_EQ(args, before);
  // The function did add this key, but to the frame's own argument object.
  EXPECT_FALSE(args.contains("added"));
  // The function runs with the module as context and the ordered map's reads unfiltered.
  EXPECT_EQ(seen.context, "frametest");
  EXPECT_EQ(seen.ixhash_modify, "none");
  // The context lasts only as long as the call; it is empty again here.
  EXPECT_EQ(App::settings.context, "");
  // An absent map behaves as an empty one.
  EXPECT_TRUE(A::execute("FrameTest", "ok")->data().is_undef());
}

TEST_F(Frame, PaginationMetadata) {
  // 45 records at 10 a page make 5 pages, the last half full. Start 21 skips 20 records, two whole
  // pages, so the current page is 3 and the first id is 20.
  auto r = A::execute("FrameTest", "list",
                      Map{{"n", 45}, {"api.paginate_start", "21"}, {"api.paginate_size", "10"}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(r->metadata(Value("paginate")), Value(Map{{"total_results", 45},
                                                      {"total_pages", 5},
                                                      {"start_result", 21},
                                                      {"results_per_page", 10},
                                                      {"current_page", 3}}));
  ASSERT_EQ(r->data().size(), 10u);
  EXPECT_EQ(*r->data().at(0).find("id"), Value(20));
  EXPECT_EQ(r->metadata(Value("transformed")), Value(1));

  // An empty list has 0 pages, yet start and current page stay at 1.
  r = A::execute("FrameTest", "list",
                 Map{{"n", 0}, {"api.paginate_start", "1"}, {"api.paginate_size", "10"}});
  EXPECT_EQ(r->metadata(Value("paginate")), Value(Map{{"total_results", 0},
                                                      {"total_pages", 0},
                                                      {"start_result", 1},
                                                      {"results_per_page", 10},
                                                      {"current_page", 1}}));
  // "00" is the first record, not one before it.
  r = A::execute("FrameTest", "list",
                 Map{{"n", 5}, {"api.paginate_start", "00"}, {"api.paginate_size", "2"}});
  EXPECT_EQ(*r->data().at(0).find("id"), Value(0));
  EXPECT_EQ(*r->metadata(Value("paginate")).find("start_result"), Value(1));
}

TEST_F(Frame, TransformsAndTheirMessages) {
  // Invalid requests become messages; the call goes on.
  auto r = A::execute("FrameTest", "list",
                      Map{{"n", 3},
                          {"api.filter_column", "name"},
                          {"api.filter_type", "bogus"},
                          {"api.filter_term", "x"},
                          {"api.sort_column", ""}});
  EXPECT_EQ(r->status(), 1);
  // One message is for the unknown filter type and one for the empty sort column. Neither request
  // is applied, so all 3 records come back.
  ASSERT_EQ(r->messages().size(), 2u);
  EXPECT_NE(r->messages_as_string().find("filter “[\"name\",\"bogus\",\"x\"]”"), std::string::npos)
      << r->messages_as_string();
  EXPECT_EQ(r->data().size(), 3u);

  // Unfinished filters and sorts are reported; pagination is forced.
  r = A::execute(
      "FrameTest", "list",
      Map{{"n", 3}, {"api.sort_column", "nope"}, {"api.sort_reverse", "1"}, {"api.paginate_size", "2"}});
  // The minus sign marks a reversed sort, and "lexicographic" is the method used when none is
  // given. Paging still applies, cutting 3 records to 2.
  EXPECT_NE(r->messages_as_string().find("“-nope: lexicographic”"), std::string::npos)
      << r->messages_as_string();
  EXPECT_EQ(r->data().size(), 2u);
  r = A::execute("FrameTest", "list", Map{{"n", 3}, {"api.filter_column", "nope"}, {"api.filter_term", "x"}});
  // Without api.filter_type the filter works as "contains", which the message spells out.
  EXPECT_NE(r->messages_as_string().find("“nope contains \"x\"”"), std::string::npos)
      << r->messages_as_string();

  // Filter and reversed numeric sort applied after the function.
  r = A::execute("FrameTest", "list",
                 Map{{"n", 12},
                     {"api.filter_column", "name"},
                     {"api.filter_term", "1"},
                     {"api.sort_column", "id"},
                     {"api.sort_method", "numeric"},
                     {"api.sort_reverse", "1"}});
  // Of n0 to n11 the names containing "1" are n1, n10 and n11, hence the ids 11, 10 and 1 in
  // descending order. The metadata keeps the count of 12 from before the filter.
  List ids;
  for (const auto& rec : r->data().as_list()) ids.push_back(*rec.find("id"));
  EXPECT_EQ(ids, (List{11, 10, 1}));
  EXPECT_EQ(r->metadata(Value("records_before_filter")), Value(12));

  // A list of non-map values is neither filtered nor sorted, but paged and marked.
  r = A::execute("FrameTest", "scalars",
                 Map{{"api.sort_column", "x"}, {"api.paginate_start", "2"}, {"api.paginate_size", "1"}});
  // The second value in the given order is "a"; a sorted list would have "b" there.
  EXPECT_EQ(r->data(), Value::list({"a"}));
  EXPECT_EQ(r->metadata(Value("transformed")), Value(1));
}

TEST_F(Frame, RefusedRequestsTooDeepToDumpAreStillReported) {
  Value deep("x");
  // Each pass wraps the value in one more list, giving 600 levels around a single text.
  for (int i = 0; i < 600; ++i) deep = Value(List{deep});
  // Declared outside the macro, because a variable declared in its statement would not be visible
  // to the checks below.
  std::shared_ptr<Result> r;
  ASSERT_NO_THROW(r = A::execute("FrameTest", "list",
                                 Map{{"n", 3},
                                     {"api.filter_column", "name"},
                                     {"api.filter_term", deep},
                                     {"api.sort_column", deep}}));
  EXPECT_EQ(r->status(), 1) << r->errors_as_string();
  EXPECT_EQ(r->data().size(), 3u);
  ASSERT_EQ(r->messages().size(), 2u) << r->messages_as_string();
  const std::string shown = r->messages_as_string();
  // The dump stops after eight levels, the outer list and seven nested ones, and puts "…" for the
  // rest. The null is the filter type, which was not given. The sort request is cut at the same
  // depth, with its map as the first level.
  EXPECT_NE(shown.find("filter “[\"name\",null,[[[[[[[\"…\"]]]]]]]]”: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("sort “{\"column\":[[[[[[[\"…\"]]]]]]],\"reverse\":null,\"method\":null}”: "),
            std::string::npos)
      << shown;
  // Printed in full, each value would need 1200 brackets, so this bound fails if either one is no
  // longer cut.
  EXPECT_LT(shown.size(), 1000u) << shown;
}

TEST_F(Frame, PasswordsStayScopedToTheCall) {
  checks_.needs_remote_pass = [](std::string_view m) { return m == "FrameTest"; };
  checks_.userpass = [] { return std::string("s3cret"); };
  checks_.tempuserpass = [] { return std::string("temp"); };
  ::setenv("SESSION_TEMP_PASS", "outer", 1);
  ::unsetenv("REMOTE_PASSWORD");
  // Filled from inside the call, since the passwords are in the environment only while it runs.
  std::vector<std::string> child_env;
  A::Registry::add("EnvTest", [&child_env] {
    A::Module m;
    m.functions["throws"] = [&child_env](Args&, Result&) -> Value {
      child_env = Env::safe_environment();
      EXPECT_STREQ(std::getenv("REMOTE_PASSWORD"), "s3cret");
      EXPECT_STREQ(std::getenv("SESSION_TEMP_PASS"), "temp");
      throw std::runtime_error("boom");
    };
    return m;
  });
  // Chosen by module name, so the passwords are set for EnvTest and for no other module.
  checks_.needs_remote_pass = [](std::string_view m) { return m == "EnvTest"; };
  demo_ = false;
  // The function throws, so the checks that follow cover the clean-up on the error path.
  auto r = A::execute("EnvTest", "throws");
  EXPECT_EQ(r->status(), 0);
  // Each variable returns to its former state: REMOTE_PASSWORD was unset and is unset again,
  // SESSION_TEMP_PASS gets back "outer".
  EXPECT_EQ(std::getenv("REMOTE_PASSWORD"), nullptr);
  EXPECT_STREQ(std::getenv("SESSION_TEMP_PASS"), "outer");
  // A child program started during the call would not get them.
  for (const auto& e : child_env) {
    // rfind with position 0 matches only at the start of the entry, so anything but 0 means that
    // the variable is not there.
    EXPECT_NE(e.rfind("REMOTE_PASSWORD=", 0), 0u) << e;
    EXPECT_NE(e.rfind("SESSION_TEMP_PASS=", 0), 0u) << e;
  }
  ::unsetenv("SESSION_TEMP_PASS");
  // The builder refers to child_env, a local of this test, so it must leave the registry before
  // the test ends.
  A::Registry::remove("EnvTest");
}

TEST_F(Frame, PersonaCheck) {
  account_ = Map{{"child_workloads", "Mail"}};
  demo_ = false;
  auto r = A::execute("FrameTest", "ok");
  EXPECT_EQ(r->status(), 0);
  EXPECT_EQ(seen.calls, 0);
  // The refusal carries data as well as an error, so a caller can recognise it by type without
  // reading the text.
  EXPECT_EQ(*r->data().find("type"), Value("ExpectParent"));
  EXPECT_NE(r->errors_as_string().find("parent node"), std::string::npos);
  // Refused again without the persona; with it the call runs, and later calls pass.
  EXPECT_EQ(A::execute("FrameTest", "ok")->status(), 0);
  // The accepted persona is remembered, which is why the next call passes without the argument.
  EXPECT_EQ(A::execute("FrameTest", "ok", Map{{"api.persona", "parent"}})->status(), 1);
  EXPECT_EQ(A::execute("FrameTest", "ok")->status(), 1);
  // An account record that cannot be read is not caught: the check fails closed.
  Local closed(A::Account::checks, A::Account::default_checks());
  EXPECT_THROW(A::execute("FrameTest", "ok"), Exceptions::UserNotFound);
}

TEST_F(Frame, DefaultAccountChecksFailClosed) {
  Local closed(A::Account::checks, A::Account::default_checks());
  // The default loader throws for an account it cannot read, as PersonaCheck shows. An empty
  // record gets the calls past that point to the demo and feature checks.
  A::Account::checks.load_current_user = [](const std::string&) { return Map{}; };
  // Every account counts as demo; features and roles are absent.
  EXPECT_EQ(A::execute("FrameTest", "ok")->status(), 0);
  EXPECT_EQ(A::execute("FrameTest", "needs_ftp")->status(), 0);
  EXPECT_EQ(A::execute("FrameTest", "demo_ok")->status(), 1);
  // Asks for a role directly, since no entry of the test table names one.
  EXPECT_THROW(A::Account::verify_from_parts("u", {std::string("dns"), std::nullopt, true}),
               Exceptions::RoleNotEnabled);
}

TEST_F(Frame, RequirementsPassWhenMet) {
  feature_ = "ftp";
  int verified = 0;
  // Counts the checks and then hands over to the real one, so the verdict is still the library's
  // own.
  checks_.verify_user_meets_requirements = [&verified](const std::string& user,
                                                       const A::Account::Requirements& r) {
    ++verified;
    EXPECT_EQ(user, "alice");
    A::Account::verify_from_parts(user, r);
  };
  EXPECT_EQ(A::execute("FrameTest", "needs_ftp")->status(), 1);
  EXPECT_EQ(verified, 1);
  // allow_demo without role or feature needs no check at all.
  EXPECT_EQ(A::execute("FrameTest", "demo_ok")->status(), 1);
  // The count has not moved since the ftp call, so the check was skipped and not merely passed.
  EXPECT_EQ(verified, 1);
}

TEST_F(Frame, WebmailAllowList) {
  Local app(App::settings.appname, std::string("webmail"));
  auto r = A::execute("FrameTest", "ok");
  EXPECT_EQ(r->status(), 0);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_NE(r->errors_as_string().find("API version 3"), std::string::npos);
  // The refusal is also logged, under a wording of its own.
  EXPECT_NE(log_.find("not allowed in webmail"), std::string::npos);
  // Adds this one function of the module for API version 3; the same call then passes.
  AppSafe::makewebmailsafe("FrameTest", "3", "ok");
  EXPECT_EQ(A::execute("FrameTest", "ok")->status(), 1);
}

TEST_F(Frame, NestedArgumentsInJsonRequests) {
  ::setenv("CONTENT_TYPE", "application/json", 1);
  const Map nested{{"x", Value::list({1})}};
  auto r = A::execute("FrameTest", "demo_ok", nested);
  // demo_ok has no requires_json, so a list as an argument is refused and the error names the
  // function. The entry "nested" sets the flag and accepts the same map.
  EXPECT_EQ(r->status(), 0);
  EXPECT_NE(r->errors_as_string().find("FrameTest::demo_ok"), std::string::npos);
  EXPECT_EQ(A::execute("FrameTest", "nested", nested)->status(), 1);
  ::setenv("CONTENT_TYPE", "application/json; charset=utf-8", 1);
  // With a charset parameter after the type, the check does not apply and the same call passes.
  EXPECT_EQ(A::execute("FrameTest", "demo_ok", nested)->status(), 1);
  ::unsetenv("CONTENT_TYPE");
}

TEST_F(Frame, HooksRunOnlyWhenSwitchedOn) {
  // Separate counters show which hook ran; their sum must be 0 while the switch is off, even
  // though both hooks are installed.
  int pre = 0, post = 0;
  services_.pre_api = [&pre](std::string_view, std::string_view, Args&, Result& r) {
    ++pre;
    r.error("Refused by hook.");
    return Value(0);
  };
  services_.post_api = [&post](std::string_view, std::string_view, Args&, Result&) {
    ++post;
    return Value(1);
  };
  EXPECT_EQ(A::execute("FrameTest", "demo_ok")->status(), 1);
  EXPECT_EQ(pre + post, 0);
  services_.hooks = true;
  // The call made with hooks off has already counted one run, so the count starts again for the
  // refused call.
  seen.calls = 0;
  auto r = A::execute("FrameTest", "demo_ok");
  EXPECT_EQ(r->status(), 0);
  EXPECT_EQ(seen.calls, 0);
  // The frame puts the stage in front of errors that a hook reports, which tells them from the
  // function's own.
  EXPECT_EQ(r->errors_as_string(), "(pre stage) Refused by hook.");
  services_.pre_api = [](std::string_view, std::string_view, Args&, Result&) { return Value(1); };
  r = A::execute("FrameTest", "demo_ok");
  EXPECT_EQ(r->status(), 1);
  // One run in all: the call refused by the first hook never reached the second.
  EXPECT_EQ(post, 1);
  // The stage is cleared by the end, so later errors get no prefix from it.
  EXPECT_FALSE(r->stage());
}

TEST_F(Frame, WorkerDelegationFailsClosedByDefault) {
  auto r = A::execute("FrameTest", "on_worker");
  demo_ = false;
  r = A::execute("FrameTest", "on_worker");
  // No delegation service is set up here, so the call fails instead of running the function
  // locally. The error names the node type it needed.
  EXPECT_EQ(r->status(), 0);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_NE(r->errors_as_string().find("“Mail”"), std::string::npos);
}

TEST_F(Frame, FunctionCacheAndCoderef) {
  // A missing function is looked up again; a found one is kept.
  EXPECT_EQ(A::execute("FrameTest", "later")->status(), 0);
  // Adding a module under a name already in use replaces it. The next call succeeds, so the
  // earlier failure was not kept.
  A::Registry::add("FrameTest", [] {
    A::Module m = test_module();
    m.functions["later"] = [](Args&, Result&) { return Value(1); };
    return m;
  });
  EXPECT_EQ(A::execute("FrameTest", "later")->status(), 1);
  // A found function is kept until the cache is cleared, even when the module no longer has it.
  A::Registry::add("FrameTest", test_module);
  EXPECT_EQ(A::execute("FrameTest", "later")->status(), 1);
  // Drops the kept function; the next lookup goes to the module, which has no "later" any more.
  A::clear_cache();
  EXPECT_EQ(A::execute("FrameTest", "later")->status(), 0);
  A::Registry::add("FrameTest", [] {
    A::Module m = test_module();
    m.functions["later"] = [](Args&, Result&) { return Value(1); };
    return m;
  });
  // get_coderef returns the bare function, called here with an empty argument object and result
  // and without the frame around it. Its failures are exceptions, where execute returns a result
  // with status 0.
  EXPECT_EQ(A::get_coderef("FrameTest", "later")(*std::make_unique<Args>(), *std::make_shared<Result>()),
            Value(1));
  EXPECT_THROW(A::get_coderef("Frame Test", "ok"), Exceptions::InvalidParameter);
  EXPECT_THROW(A::get_coderef("FrameTest", "_x"), Exceptions::InvalidParameter);
  EXPECT_THROW(A::get_coderef("Nope", "ok"), Exceptions::ModuleLoadError);
  EXPECT_THROW(A::get_coderef("FrameTest", "nothing"), Exceptions::FunctionNotImplemented);
  // Turns a failed result into an exception, so its callers need not look at the status.
  EXPECT_THROW(A::execute_or_die("FrameTest", "nothing"), Exceptions::Generic);
  EXPECT_EQ(A::execute_or_die("FrameTest", "demo_ok")->status(), 1);
}

TEST_F(Frame, ApiLog) {
  // Receives a copy of the log record, as the reference passed to the service need not last beyond
  // the call.
  Map delivered;
  services_.admin_call = [&delivered](std::string_view, std::string_view, std::string_view,
                                      const Map& record) { delivered = record; };
  checks_.api_log_enabled = [] { return true; };
  ::setenv("SCRIPT_URI", "https://host/x", 1);
  A::execute("FrameTest", "false_with_data");  // logged whatever the status
  ::unsetenv("SCRIPT_URI");
  EXPECT_EQ(*delivered.find("call"), Value("FrameTest::false_with_data"));
  EXPECT_EQ(*delivered.find("uri"), Value("https://host/x"));
}

TEST_F(Frame, Analytics) {
  Tavrin::Test::FixtureRoot root;
  // The folder is made beforehand under the fixture's root, which keeps the operations file out of
  // the real system path.
  Tavrin::Test::make_dirs(root.path("/var/tavrin/analytics"));
  checks_.analytics_enabled = [] { return true; };
  const Map on{{"api.analytics", "{\"enable\":1}"}};
  // Of these three calls only this one may write a line: the next switches analytics off and the
  // third does not ask for it.
  EXPECT_EQ(A::execute("FrameTest", "counted", on)->status(), 1);
  A::execute("FrameTest", "counted", Map{{"api.analytics", "{\"enable\":0}"}});
  A::execute("FrameTest", "counted");
  const std::string lines = Tavrin::Test::read_file(root.path("/var/tavrin/analytics/operations.jsonl"));
  // Compares the whole file, so a second line or a changed key order fails too. raw_count is 1
  // because api.analytics itself is among the raw arguments.
  EXPECT_EQ(lines,
            "{\"function\":\"counted\",\"module\":\"Tavrin::API::FrameTest\",\"noun\":\"thing\",\"payload\":"
            "{\"raw_count\":1},\"status\":1,\"verb\":\"read\",\"via\":\"api3\"}\n");
  // A broken control is logged and dropped, except in a development sandbox.
  EXPECT_EQ(A::execute("FrameTest", "counted_bad", on)->status(), 1);
  EXPECT_NE(log_.find("no verb"), std::string::npos) << log_;
  // An empty file is enough; its presence makes the call that was just logged throw instead.
  root.write("/var/tavrin/dev_sandbox", "");
  EXPECT_THROW(A::execute("FrameTest", "counted_bad", on), Exceptions::InvalidParameter);
}

TEST_F(Frame, RunApiModeJsonAndXml) {
  demo_ = false;
  std::ostringstream json;
  EXPECT_TRUE(A::run_api_mode(Map{{"api.module", "FrameTest"},
                                  {"api.function", "ok"},
                                  {"x", "<v>"},
                                  {"api.html_encode_messages", "0"}},
                              json));
  Value reply = JSON::Load(std::string_view(json.str()));
  EXPECT_EQ(*reply.find("status"), Value(1));
  // The data comes back with its angle brackets intact: it is JSON-encoded, not HTML-escaped.
  EXPECT_EQ(*reply.find("data"), Value("<v>"));
  EXPECT_EQ(json.str().back(), '\n');

  // A request cannot switch off the escaping of messages; an in-process caller can.
  std::ostringstream stripped;
  // The function "sees" is asked about the very argument that the request sends. False means it
  // was removed before the function ran, while the direct call below keeps it.
  A::run_api_mode(Map{{"api.module", "FrameTest"},
                      {"api.function", "sees"},
                      {"name", "api.html_encode_messages"},
                      {"api.html_encode_messages", "0"}},
                  stripped);
  EXPECT_NE(stripped.str().find("\"data\":false"), std::string::npos) << stripped.str();
  EXPECT_EQ(A::execute("FrameTest", "sees",
                       Map{{"name", "api.html_encode_messages"}, {"api.html_encode_messages", "0"}})
                ->data(),
            Value(true));

  ::setenv("HTTP_REFERER", "https://h:2083/tnsess0123456789/frontend/x.html", 1);
  // The referer set above contains a run of digits in its path. The log entry about XML output
  // names the function, but must not repeat those digits.
  std::ostringstream xml;
  A::run_api_mode(Map{{"api.module", "FrameTest"}, {"api.function", "list"}, {"api.output", "xml"}, {"n", 2}},
                  xml);
  ::unsetenv("HTTP_REFERER");
  const std::string out = xml.str();
  EXPECT_EQ(out.rfind("<?xml version=\"1.0\" ?>\n<result>", 0), 0u) << out;
  EXPECT_NE(out.find("<data>"), std::string::npos) << out;
  EXPECT_NE(out.find("<name>n1</name>"), std::string::npos) << out;
  EXPECT_NE(out.find("<status>1</status>"), std::string::npos) << out;
  // The closing tag has nine characters and the newline makes ten.
  EXPECT_EQ(out.substr(out.size() - 10), "</result>\n");
  EXPECT_NE(log_.find("FrameTest::list as XML"), std::string::npos) << log_;
  EXPECT_EQ(log_.find("0123456789"), std::string::npos) << log_;
}

TEST_F(Frame, XmlElementNamesAreMadeSafe) {
  Result r;
  // Each of the first five keys breaks a rule for XML names: a space, a leading digit, angle
  // brackets, an empty name and the "xml" prefix. The text under "t" adds a control character,
  // which is dropped, while its markup characters are escaped.
  r.data(Value::map({{"a b", "1"},
                     {"9x", "2"},
                     {"<bad>", "3"},
                     {"", "4"},
                     {"xmlns", "5"},
                     {"t", "a&b<\x01>"},
                     {"rows", Value::list({Value::list({1, 2}), "z"})}}));
  // A list repeats its key as the element for each item, so "z" becomes a rows element; items of a
  // list within a list have no key and are called anon.
  const std::string out = A::_serialize_result(r, "xml");
  for (const char* want :
       {"<a_b>1</a_b>", "<_9x>2</_9x>", "<_bad_>3</_bad_>", "<_>4</_>", "<_xmlns>5</_xmlns>",
        "<t>a&amp;b&lt;&gt;</t>", "<anon>1</anon>", "<rows>z</rows>"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
}

TEST_F(Frame, ModulesAreBuiltOnceUntilTheRegistryIsCleared) {
  // The builders count their own runs, which is how the test tells a kept module from one built
  // again.
  int builds = 0, failures = 0;
  A::Registry::add("Counted", [&builds] {
    ++builds;
    A::Module m;
    m.functions["f"] = [](Args&, Result&) { return Value(1); };
    return m;
  });
  A::Registry::add("Failing", [&failures]() -> A::Module {
    ++failures;
    throw std::runtime_error("cannot build");
  });
  // The second pass must reuse what the first left: the built module in one case, the stored
  // failure in the other.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(A::execute("Counted", "f")->status(), 1);
    EXPECT_NE(A::execute("Failing", "f")->errors_as_string().find("cannot build"), std::string::npos);
  }
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(failures, 1);  // a failed module keeps its failure
  // Clearing drops the built modules but not their registrations, so both names still work below
  // and each builder runs once more.
  A::Registry::clear();
  A::execute("Counted", "f");
  A::execute("Failing", "f");
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(failures, 2);
  // Both builders refer to counters local to this test and must not stay registered after it.
  A::Registry::remove("Counted");
  A::Registry::remove("Failing");
}
