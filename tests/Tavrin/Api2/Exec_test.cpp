/*
 * Exercises an api2 call in its two steps: api2_preexec finds and completes the function's
 * descriptor, and api2_exec takes it through refusals, delegation, hooks, the function itself and
 * the transforms to a reply of data and status. The fixture registers a module named Api2Test
 * whose functions record how they were called, and replaces the account checks, the log and the
 * hooks with lambdas that read or write its members. A test steers a call by setting those members
 * or adding a descriptor to table_ before run(). Failures are then read from E::error_text(), the
 * status and the collected log.
 */
#include "Tavrin/Api2/Exec.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "Tavrin/API.hpp"
#include "Tavrin/Api2/Registry.hpp"
#include "Tavrin/App.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Tavrin.hpp"
#include "tests/Tavrin/Api2/Pairs.hpp"
#include "tests/support/Fixture.hpp"

using namespace Tavrin;
namespace E = Tavrin::Api2::Exec;
namespace A = Tavrin::API;

namespace {

// Ids count from 0 and the name repeats the id, so records(25) runs from n0 to n24 and the sixth
// record has id 5. The "extra" column is there for a column selection to drop.
Value records(int n) {
  List out;
  for (int i = 0; i < n; ++i)
    out.push_back(Value::map({{"id", i}, {"name", "n" + std::to_string(i)}, {"extra", "x"}}));
  return Value(std::move(out));
}

using Tavrin::Test::pairs_to_map;

class Api2Exec : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    // The factory and the functions it makes capture the fixture, which is why TearDown removes
    // the module from the registry.
    Api2::Registry::add("Api2Test", [this] {
      Api2::Module m;
      // The table is read at the time of the call, so a test can add descriptors after SetUp. The
      // counter shows whether preexec asked the module or used its cache.
      m.api2 = [this](std::string_view f) -> std::optional<Map> {
        ++api2_calls_;
        auto it = table_.find(f);
        if (it == table_.end()) return std::nullopt;
        return it->second;
      };
      // Takes its snapshot while the function is running, because the password is in the
      // environment only during the call. With REMOTE_PASSWORD unset, seen_password_ keeps its
      // earlier value.
      auto ran = [this](const List& pairs) {
        ++calls_;
        seen_args_ = pairs_to_map(pairs);
        seen_context_ = App::settings.context;
        if (const char* p = std::getenv("REMOTE_PASSWORD")) seen_password_ = p;
      };
      // Two returned values become two records of the reply.
      m.functions["api2_several"] = [ran](const List& p) {
        ran(p);
        return List{Value::map({{"a", 1}}), Value::map({{"a", 2}})};
      };
      // A single returned list is taken as the data itself: with n = 2 the reply holds two
      // records, not one list wrapped in another.
      m.functions["api2_one_list"] = [ran](const List& p) {
        ran(p);
        return List{records(static_cast<int>(to_number(*pairs_to_map(p).find("n"))))};
      };
      // A function that hands out the list it keeps.
      m.functions["api2_kept"] = [this, ran](const List& p) {
        ran(p);
        return List{kept_};
      };
      m.functions["api2_empty"] = [ran](const List& p) {
        ran(p);
        return List{};
      };
      // The return type is spelled out because the body has no return statement; it would
      // otherwise be deduced as void and not fit the function table.
      m.functions["api2_throws"] = [ran](const List& p) -> List {
        ran(p);
        throw_raw("Generic", "it broke");
      };
      // The name lacks the api2_ prefix, so the descriptor has to give it in "func".
      m.functions["custom_impl"] = [ran](const List& p) {
        ran(p);
        return List{Value("custom")};
      };
      // A function whose records were already paged (and counted) by the code it calls.
      m.functions["api2_prepaged"] = [ran](const List& p) {
        ran(p);
        // The state is filed under module and function. It tells api2_exec that paging and the
        // filter "name contains 1" are already done, and the count of 99 is deliberately not the
        // 25 records returned.
        E::STATE.set(E::state_key("Api2Test", "api2_prepaged"),
                     Value::map({{"records_before_filter", 99},
                                 {"paginated", 1},
                                 {"filtered", Value::list({Value::list({"name", "contains", "1"})})},
                                 {"metadata", Value::map({{"from", "state"}})}}));
        return List{records(25)};
      };
      return m;
    });
    // These descriptors give no "func", which leaves preexec to derive it by putting api2_ before
    // the name.
    for (const char* f : {"several", "one_list", "kept", "empty", "throws", "prepaged"})
      table_[f] = Map{{"allow_demo", 1}};
    table_["custom"] = Map{{"func", "custom_impl"}, {"allow_demo", 1}};
    checks_.user = [] { return std::string("alice"); };
    // Returns account_ as it is at the time of the call; a test puts child workloads into it to
    // bring on the persona refusal.
    checks_.load_current_user = [this](const std::string&) { return account_; };
    checks_.is_demo = [this](const std::string&) { return demo_; };
    services_.log = [this](std::string_view level, std::string_view text) {
      log_ += std::string(level) + ": " + std::string(text) + "\n";
    };
    // Notes the stage before answering, so hooks_ ends up holding the order in which the hooks
    // were asked.
    exec_services_.pre_event = [this](int, std::string_view stage, std::string_view, std::string_view,
                                      const Map&, const Value&) {
      hooks_ += std::string(stage) + ";";
      return pre_;
    };
    // Keeps the data the hook was shown, so a test can compare it with what the function returned.
    exec_services_.post_event = [this](int, std::string_view stage, std::string_view, std::string_view,
                                       const Map&, const Value& data) {
      hooks_ += std::string(stage) + ";";
      post_data_ = data;
      return post_;
    };
  }
  void TearDown() override {
    Api2::Registry::remove("Api2Test");
    reset_process_state();
  }

  // preexec, then exec.
  E::Reply run(std::string_view function, Map args = {}) {
    // A function without a descriptor gives an empty reply here, because api2_exec needs one to
    // work on and the optional must not be dereferenced when empty.
    auto d = E::api2_preexec("Api2Test", function);
    if (!d) return E::Reply{};
    return E::api2_exec("Api2Test", function, *d, Value(std::move(args)));
  }
  static Value event_result(const E::Reply& r) {
    // An undefined result means that no event was recorded, which differs from 0, a recorded
    // failure.
    const Value* e = r.status.find("event");
    return e && e->find("result") ? *e->find("result") : Value();
  }

  // The transparent comparison lets the api2 lambda look up a string_view without building a
  // string.
  std::map<std::string, Map, std::less<>> table_;
  int api2_calls_ = 0, calls_ = 0;
  Map seen_args_;
  std::string seen_context_, seen_password_;
  Map account_;
  bool demo_ = false;
  std::string log_, hooks_;
  // Replies left at their defaults let a call go on, which RefusalsStopTheCallEarly relies on when
  // it turns hooks on. A reply refuses when its second field is false, and the third field holds
  // the messages.
  E::HookReply pre_, post_;
  Value post_data_;
  // Lives as long as the fixture, so a test can see whether a call changed the list that api2_kept
  // handed out.
  Value kept_ = records(25);
  // Members are built before SetUp runs, so the guards are already in place when it overwrites the
  // three globals. The references next to them are short names for those same globals, not copies.
  Local<A::Account::Checks> checks_guard_{A::Account::checks};
  A::Account::Checks& checks_ = A::Account::checks;
  Local<A::Services> services_guard_{A::services};
  A::Services& services_ = A::services;
  Local<E::Services> exec_guard_{E::services};
  E::Services& exec_services_ = E::services;
};

}  // namespace

TEST_F(Api2Exec, DescriptorsAreCompletedAndCached) {
  auto d = E::api2_preexec("Api2Test", "several");
  ASSERT_TRUE(d);
  EXPECT_EQ(to_text(*d->find("func")), "api2_several");
  EXPECT_EQ(to_text(*d->find("engine")), E::DEFAULT_ENGINE);
  // The context is the module name in lower case.
  EXPECT_EQ(App::settings.context, "api2test");
  ASSERT_TRUE(E::api2_preexec("Api2Test", "several"));
  EXPECT_EQ(api2_calls_, 1);
  // A "func" given by the module is kept and not replaced by a derived name.
  EXPECT_EQ(to_text(*E::api2_preexec("Api2Test", "custom")->find("func")), "custom_impl");

  // An unknown function: a warning and an error text; it is asked again next time.
  EXPECT_FALSE(E::api2_preexec("Api2Test", "nope"));
  EXPECT_NE(log_.find("warn: "), std::string::npos);
  EXPECT_NE(E::error_text().find("nope"), std::string::npos);
  EXPECT_FALSE(E::api2_preexec("Api2Test", "nope"));
  // One question for "several", one for "custom" and two for "nope" make 4: a found descriptor is
  // cached, a missing one is not.
  EXPECT_EQ(api2_calls_, 4);

  // A module that is not there, or has no api2 function.
  EXPECT_FALSE(E::api2_preexec("NoSuchModule", "x"));
  // The context changes even though the module was not found.
  EXPECT_EQ(App::settings.context, "nosuchmodule");
  EXPECT_NE(E::error_text().find("Tavrin::NoSuchModule"), std::string::npos) << E::error_text();
  // This module can be loaded but has no api2 function, so the lookup fails one step later than
  // for NoSuchModule.
  Api2::Registry::add("NoTable", [] { return Api2::Module{}; });
  EXPECT_FALSE(E::api2_preexec("NoTable", "x"));
  EXPECT_NE(E::error_text().find("Tavrin::NoTable"), std::string::npos);
  // TearDown removes Api2Test alone, so the test takes its own module out again.
  Api2::Registry::remove("NoTable");
}

TEST_F(Api2Exec, DataStatusAndErrors) {
  struct Case {
    const char* function;
    Value data;    // expected data
    Value result;  // expected event result (undefined: no event recorded)
    bool error;    // an error text is set
    int has_data;  // last_api2_has_data
  };
  const std::vector<Case> cases = {
      {"several", Value::list({Value::map({{"a", 1}}), Value::map({{"a", 2}})}), Value(1), false, 1},
      {"one_list", records(2), Value(1), false, 1},
      {"empty", Value::list(), Value(1), false, 0},
      {"throws", Value(), Value(0), true, 0},
      {"custom", Value::list({"custom"}), Value(1), false, 1},
  };
  for (const auto& c : cases) {
    // All functions get the same arguments; "n" matters to one_list alone, and "other" is read
    // back after the loop.
    E::Reply r = run(c.function, Map{{"n", 2}, {"other", "v"}});
    EXPECT_EQ(r.data, c.data) << c.function;
    EXPECT_EQ(event_result(r), c.result) << c.function;
    // "custom" runs right after "throws", so its empty error text also shows that a new call
    // clears the error of the last one.
    EXPECT_EQ(!E::error_text().empty(), c.error) << c.function << ": " << E::error_text();
    // The flag is 0 for an empty list as well as for a failed call; the event result tells the two
    // apart, with 1 for "empty" and 0 for "throws".
    EXPECT_EQ(*TNVAR.find("last_api2_has_data"), Value(c.has_data)) << c.function;
  }
  // The function saw the arguments as pairs and ran with the module as context.
  EXPECT_EQ(to_text(*seen_args_.find("other")), "v");
  EXPECT_EQ(seen_context_, "api2test");
  // The exception's text is the reason and the error text, and the failure is logged.
  E::Reply r = run("throws");
  EXPECT_NE(to_text(*r.status.find("event")->find("reason")).find("it broke"), std::string::npos);
  EXPECT_NE(E::error_text().find("it broke"), std::string::npos);
  EXPECT_NE(log_.find("Tavrin::Api2Test::api2_throws returned no data"), std::string::npos) << log_;
}

TEST_F(Api2Exec, NothingRunsWithoutAnEngineOrAFunction) {
  // An unknown engine: no data, a warning, and the system error as the error text.
  table_["odd"] = Map{{"engine", "template"}, {"allow_demo", 1}, {"func", "api2_several"}};
  // The error text for an unknown engine is taken from errno, so it is given a known error right
  // before the call.
  errno = ENOENT;
  E::Reply r = run("odd", Map{{"q", 1}});
  EXPECT_TRUE(r.data.is_undef());
  EXPECT_EQ(calls_, 0);
  // Unlike a refusal or an exception, an unknown engine records no event at all.
  EXPECT_FALSE(r.status.contains("event"));
  EXPECT_FALSE(E::error_text().empty());
  EXPECT_NE(log_.find("arguments: q"), std::string::npos) << log_;
  // An engine beginning with "array" runs the function.
  table_["arr"] = Map{{"engine", "arrayhash"}, {"allow_demo", 1}, {"func", "api2_several"}};
  EXPECT_EQ(run("arr").data.size(), 2u);
  // A descriptor naming a function the module lacks.
  table_["ghost"] = Map{{"allow_demo", 1}};
  r = run("ghost");
  EXPECT_TRUE(r.data.is_undef());
  // The descriptor exists and its function name is derived from the key, so the gap shows up only
  // when api2_exec looks for api2_ghost in the module.
  EXPECT_NE(E::error_text().find("Tavrin::Api2Test::api2_ghost"), std::string::npos) << E::error_text();
  // Arguments that are not a map count as an empty map.
  r = E::api2_exec("Api2Test", "several", *E::api2_preexec("Api2Test", "several"), Value("junk"));
  EXPECT_EQ(r.data.size(), 2u);
  EXPECT_TRUE(seen_args_.empty());
}

TEST_F(Api2Exec, RefusalsStopTheCallEarly) {
  // Hooks are on for the whole test, so an empty hooks_ proves that the call was refused before
  // they were asked.
  services_.hooks = true;
  bool worker_called = false;
  exec_services_.call_worker_api2 = [&worker_called](const std::string&, std::string_view, std::string_view,
                                                     const Map&) {
    worker_called = true;
    return Value::map({{"data", Value::list({"remote"})}, {"event", Value::map({{"result", 1}})}});
  };
  // Both descriptors name a worker node and the same function. They differ in allow_demo, so a
  // refusal of the second one comes from the demo check, which has to run before delegation.
  table_["on_worker"] = Map{{"allow_demo", 1}, {"worker_node_type", "Mail"}, {"func", "api2_several"}};
  table_["demo_refused"] = Map{{"worker_node_type", "Mail"}, {"func", "api2_several"}};

  // A demo account and a function that does not allow demo accounts: before delegation and hooks.
  demo_ = true;
  E::Reply r = run("demo_refused");
  EXPECT_TRUE(r.data.is_undef());
  EXPECT_EQ(event_result(r), Value(0));
  EXPECT_EQ(to_text(*r.status.find("event")->find("reason")), E::error_text());
  EXPECT_NE(E::error_text().find("demo"), std::string::npos) << E::error_text();
  EXPECT_FALSE(worker_called);
  EXPECT_EQ(hooks_, "");
  demo_ = false;

  // The persona check of an account with child workloads.
  account_ = Map{{"child_workloads", "Mail"}};
  r = run("several");
  EXPECT_TRUE(r.data.is_undef());
  EXPECT_EQ(event_result(r), Value(0));
  EXPECT_FALSE(E::error_text().empty());
  // Neither the demo refusal nor the persona refusal has let a function of the module run.
  EXPECT_EQ(calls_, 0);
  r = run("several", Map{{"api2_persona", "parent"}});
  EXPECT_EQ(r.data.size(), 2u);
  account_ = Map{};

  // Delegation returns the worker's reply as it is.
  r = run("on_worker");
  EXPECT_TRUE(worker_called);
  EXPECT_EQ(r.data, Value::list({"remote"}));
  EXPECT_EQ(event_result(r), Value(1));
  // The worker's "data" entry becomes the data of the reply and is taken out of the status; the
  // remaining entries stay there.
  EXPECT_FALSE(r.status.contains("data"));
  // Without worker nodes the default refuses.
  exec_services_.call_worker_api2 = E::default_services().call_worker_api2;
  r = run("on_worker");
  EXPECT_TRUE(r.data.is_undef());
  EXPECT_EQ(event_result(r), Value(0));
  EXPECT_NE(E::error_text().find("Mail"), std::string::npos);

  // Nested arguments in a JSON request.
  const int before = calls_;
  ::setenv("CONTENT_TYPE", "application/json", 1);
  // The content type is taken from the environment, so it is set for this one call and unset right
  // after it, or later calls would count as JSON requests too.
  r = run("several", Map{{"deep", Value::map({{"x", 1}})}});
  ::unsetenv("CONTENT_TYPE");
  EXPECT_EQ(event_result(r), Value(0));
  EXPECT_NE(E::error_text().find("Tavrin::Api2Test::api2_several"), std::string::npos) << E::error_text();
  EXPECT_EQ(calls_, before);
}

TEST_F(Api2Exec, Hooks) {
  // Switched off: the hooks are not asked.
  run("several");
  EXPECT_EQ(hooks_, "");
  services_.hooks = true;
  pre_ = {true, true, {}};
  post_ = {true, true, {}};
  E::Reply r = run("several");
  // The string proves both that each hook was asked once and that the pre-hook came first.
  EXPECT_EQ(hooks_, "pre;post;");
  EXPECT_EQ(*r.status.find("preevent")->find("result"), Value(1));
  // The post-hook is shown the function's two records.
  EXPECT_EQ(post_data_.size(), 2u);

  // A refusing pre-hook: its messages joined are the error; the function does not run.
  hooks_.clear();
  const int before = calls_;
  pre_ = {true, false, {Value("first"), Value("second")}};
  r = run("several");
  EXPECT_EQ(calls_, before);
  EXPECT_EQ(hooks_, "pre;");
  EXPECT_TRUE(r.data.is_undef());
  EXPECT_EQ(E::error_text(), "first\nsecond");
  // The joined messages also become the reason in the status, next to a result of 0.
  EXPECT_EQ(*r.status.find("preevent"), Value::map({{"result", 0}, {"reason", "first\nsecond"}}));
  // A refusal without messages still needs an error text, so the default message is used.
  pre_ = {true, false, {}};
  run("several");
  EXPECT_EQ(E::error_text(), E::DEFAULT_PRE_HOOK_MESSAGE);

  // A refusing post-hook keeps the data and skips the transforms.
  pre_ = {true, true, {}};
  post_ = {true, false, {Value("after")}};
  // The request asks for pages of 2, so the five records below show that the transforms were not
  // reached.
  r = run("one_list", Map{{"n", 5}, {"api2_paginate", 1}, {"api2_paginate_size", 2}});
  EXPECT_EQ(r.data.size(), 5u);
  EXPECT_EQ(*r.status.find("postevent"), Value::map({{"result", 0}, {"reason", "after"}}));
  EXPECT_FALSE(r.status.contains("paginate"));
}

TEST_F(Api2Exec, LegacyTransforms) {
  // Columns, filter, numeric reversed sort and a page, in that order.
  E::Reply r = run("one_list", Map{{"n", 25},
                                   {"api2_columns", 1},
                                   {"api2_columns_a", "id"},
                                   {"api2_columns_b", "nope"},
                                   {"api2_filter", 1},
                                   {"api2_filter_column", "name"},
                                   {"api2_filter_term", "1"},
                                   {"api2_sort", 1},
                                   {"api2_sort_column", "id"},
                                   {"api2_sort_method", "numeric"},
                                   {"api2_sort_reverse", 1},
                                   {"api2_paginate", 1},
                                   {"api2_paginate_start", 2},
                                   {"api2_paginate_size", 3}});
  // "name" was dropped by the column selection, so the filter matches nothing.
  EXPECT_EQ(r.data.size(), 0u);
  // The count is taken before the filter, so it stays 25 although no record is left.
  EXPECT_EQ(*r.status.find("records_before_filter"), Value(25));
  // An unknown column is reported in the status and does not fail the call.
  EXPECT_EQ(*r.status.find("invalid_columns"), Value::list({"nope"}));

  // A term of "1" matches n1, n10 to n19 and n21, which is 12 records. Sorted by id from the top
  // they run 21, 19, 18, 17 and so on, and a page of 3 starting at record 2 skips the 21.
  r = run("one_list", Map{{"n", 25},
                          {"api2_filter", 1},
                          {"api2_filter_column", "name"},
                          {"api2_filter_term", "1"},
                          {"api2_sort", 1},
                          {"api2_sort_column", "id"},
                          {"api2_sort_method", "numeric"},
                          {"api2_sort_reverse", 1},
                          {"api2_paginate", 1},
                          {"api2_paginate_start", 2},
                          {"api2_paginate_size", 3}});
  List ids;
  for (const auto& rec : r.data.as_list()) ids.push_back(*rec.find("id"));
  EXPECT_EQ(ids, (List{19, 18, 17}));  // 21, 19 ... 10, 1 minus the first
  EXPECT_EQ(*r.status.find("records_before_filter"), Value(25));
  // The totals describe the filtered list: 12 records in pages of 3 make 4 pages, and record 2
  // still falls on the first of them.
  EXPECT_EQ(r.status.find("paginate")->as_map(), (Map{{"total_results", 12},
                                                      {"total_pages", 4},
                                                      {"start_result", 2},
                                                      {"results_per_page", 3},
                                                      {"current_page", 1}}));
  EXPECT_EQ(*TNVAR.find("paginate_total"), Value(12));

  // A page of 10 out of 25 records is cut to 10, unless the call state says it was paged.
  r = run("one_list", Map{{"n", 25}, {"api2_paginate", 1}, {"api2_paginate_size", 10}});
  EXPECT_EQ(r.data.size(), 10u);
  // Paging leaves the module's own list whole, call after call.
  for (int i = 0; i < 2; ++i) {
    // Page starts count from 1, so a start of 6 begins with the sixth record, whose id is 5. The
    // second round would find too few records if the first had cut the shared list.
    r = run("kept", Map{{"api2_paginate", 1}, {"api2_paginate_start", 6}, {"api2_paginate_size", 5}});
    ASSERT_EQ(r.data.size(), 5u);
    EXPECT_EQ(*r.data.at(0).find("id"), Value(5));
    EXPECT_EQ(kept_.size(), 25u);
  }
  r = run("prepaged", Map{{"api2_paginate", 1},
                          {"api2_paginate_size", 10},
                          {"api2_filter", 1},
                          {"api2_filter_column", "name"},
                          {"api2_filter_term", "1"}});
  // A page would have held 10 records and the filter would have left 12, so 25 shows that both
  // steps were skipped because of the call state.
  EXPECT_EQ(r.data.size(), 25u);  // neither paged nor filtered again
  // The count comes from the state; counting the returned records would have given 25.
  EXPECT_EQ(*r.status.find("records_before_filter"), Value(99));
  EXPECT_EQ(*r.status.find("metadata"), Value::map({{"from", "state"}}));
  // The call state does not outlive the call.
  EXPECT_TRUE(E::STATE.empty());

  // A filter that cannot be built filters nothing and is reported.
  r = run("one_list", Map{{"n", 3},
                          {"api2_filter", 1},
                          {"api2_filter_column", "name"},
                          {"api2_filter_type", "bogus"},
                          {"api2_filter_term", "x"}});
  EXPECT_EQ(r.data.size(), 3u);
  ASSERT_TRUE(r.status.contains("invalid_filters"));
  EXPECT_EQ(to_text(*r.status.find("invalid_filters")->at(0).find("type")), "bogus");
  // Switches that are off leave the data alone.
  r = run("one_list",
          Map{{"n", 3}, {"api2_filter", 0}, {"api2_filter_column", "name"}, {"api2_filter_term", "zz"}});
  // The term "zz" matches no name, so the three records remain because the switch is 0 and not
  // because the filter let them through.
  EXPECT_EQ(r.data.size(), 3u);
}

TEST_F(Api2Exec, PostfuncPasswordsAnalyticsAndLog) {
  Value got_data, got_args;
  table_["post"] =
      Map{{"allow_demo", 1}, {"func", "api2_several"}, {"postfunc", Api2::code([&](const List& a) {
                                                          // The postfunc gets its input as name and value
                                                          // pairs, like the functions of the module, so the
                                                          // data and the arguments are picked out by key.
                                                          Map named = pairs_to_map(a);
                                                          got_data = *named.find(E::POSTFUNC_DATA);
                                                          got_args = *named.find(E::POSTFUNC_ARGS);
                                                          // Copying a Value shares the list inside it, so
                                                          // appending through got_data also changes the reply.
                                                          // The undefined value returned afterwards does not
                                                          // replace the data.
                                                          got_data.as_list().push_back(Value("added"));
                                                          return Value();
                                                        })}};
  E::Reply r = run("post", Map{{"k", "v"}});
  EXPECT_EQ(r.data.size(), 3u);  // postfunc changed the data in place
  EXPECT_EQ(to_text(*got_args.find("k")), "v");

  // The passwords are in the environment for the call only.
  checks_.needs_remote_pass = [](std::string_view m) { return m == "Api2Test"; };
  checks_.userpass = [] { return std::string("s3cret"); };
  ::unsetenv("REMOTE_PASSWORD");
  run("several");
  EXPECT_EQ(seen_password_, "s3cret");
  // The variable was unset before the call, so a missing value here means that the call removed
  // what it had set.
  EXPECT_EQ(std::getenv("REMOTE_PASSWORD"), nullptr);

  // Analytics: get_result decides the recorded status, get_payload adds to the payload; a
  // control that is not callable is logged, and raises in a development sandbox.
  Tavrin::Test::FixtureRoot root;
  // The directory is created before the counted calls, because operations.jsonl is written inside
  // it.
  Tavrin::Test::make_dirs(root.path("/var/tavrin/analytics"));
  checks_.analytics_enabled = [] { return true; };
  List results_seen;
  table_["counted"] = Map{{"allow_demo", 1},
                          {"func", "api2_several"},
                          {"analytics", Value::map({{"verb", "read"},
                                                    {"noun", "thing"},
                                                    {"get_result", Api2::code([&](const List& a) {
                                                       // Keeps the whole argument list: the checks below
                                                       // find two arguments, the first being the data with
                                                       // its two records.
                                                       results_seen = a;
                                                       return Value(7);
                                                     })},
                                                    {"get_payload", Api2::code([](const List& a) {
                                                       // The first argument is the payload map, which is
                                                       // filled in place while the return value is left
                                                       // undefined. The second has one element in this
                                                       // call, hence "n":1 in the recorded line.
                                                       a[0].as_map().set("n", Value(a[1].size()));
                                                       return Value();
                                                     })}})}};
  table_["counted_bad"] =
      Map{{"allow_demo", 1},
          {"func", "api2_several"},
          {"analytics", Value::map({{"verb", "read"}, {"noun", "thing"}, {"get_result", 1}})}};
  // The switch arrives as JSON text in an ordinary argument; a call with "enable" at 0, or without
  // the argument, records nothing.
  const Map on{{"api2_analytics", "{\"enable\":1}"}};
  run("counted", on);
  run("counted", Map{{"api2_analytics", "{\"enable\":0}"}});
  run("counted");
  ASSERT_EQ(results_seen.size(), 2u);
  EXPECT_EQ(results_seen[0].size(), 2u);
  // Three calls were made but the file holds a single line, the one from the call with analytics
  // enabled. Its status is the 7 returned by get_result.
  EXPECT_EQ(Tavrin::Test::read_file(root.path("/var/tavrin/analytics/operations.jsonl")),
            "{\"function\":\"api2_several\",\"module\":\"Tavrin::Api2Test\",\"noun\":\"thing\",\"payload\":"
            "{\"n\":1},\"status\":7,\"verb\":\"read\",\"via\":\"api2\"}\n");
  log_.clear();
  // Outside a sandbox a broken control costs the caller nothing: both records are still returned
  // and the failure is only logged.
  EXPECT_EQ(run("counted_bad", on).data.size(), 2u);
  EXPECT_NE(log_.find("info: Analytics of “Tavrin::Api2Test::api2_several” failed"), std::string::npos)
      << log_;
  // An empty file is enough; its presence turns the logged failure into an exception.
  root.write("/var/tavrin/dev_sandbox", "");
  EXPECT_THROW(run("counted_bad", on), Exceptions::InvalidParameter);

  // The API log.
  Map logged;
  checks_.api_log_enabled = [] { return true; };
  // The log entry is handed to admin_call as its last argument, so replacing that callback lets
  // the test read it without a log being written.
  services_.admin_call = [&logged](std::string_view, std::string_view, std::string_view, const Map& rec) {
    logged = rec;
  };
  run("several");
  // The call is logged under the public names, without Tavrin:: before the module or api2_ before
  // the function.
  EXPECT_EQ(to_text(*logged.find("call")), "Api2Test::several");
  EXPECT_EQ(to_text(*logged.find("api_version")), E::API_LOG_VERSION);
}

TEST_F(Api2Exec, LibraryModulesAreRegistered) {
  // The fixture does not register these modules; the lookups succeed because the library brings
  // them along, with demo accounts allowed.
  for (auto [module, function] :
       {std::pair{"Locale", "numf"}, {"Locale", "get_html_dir_attr"}, {"Encoding", "get_encodings"}}) {
    auto d = E::api2_preexec(module, function);
    ASSERT_TRUE(d) << module << "::" << function << ": " << E::error_text();
    EXPECT_EQ(to_text(*d->find("func")), std::string("api2_") + function);
    EXPECT_EQ(to_text(*d->find("allow_demo")), "1");
  }
  // With demo mode on, the call below passes only because the descriptor carries allow_demo.
  demo_ = true;  // allowed in demo accounts
  auto d = E::api2_preexec("Encoding", "get_encodings");
  E::Reply r = E::api2_exec("Encoding", "get_encodings", *d, Value(Map{}));
  EXPECT_EQ(event_result(r), Value(1)) << E::error_text();
  ASSERT_TRUE(r.data.is_list());
  EXPECT_GT(r.data.size(), 1u);
  // Being in a registered module is not enough: a name for which the module gives no descriptor
  // cannot be called through api2.
  EXPECT_FALSE(E::api2_preexec("Locale", "maketext"));
}
