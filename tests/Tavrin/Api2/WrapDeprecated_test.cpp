#include <gtest/gtest.h>

#include "Tavrin/API.hpp"
#include "Tavrin/Api2/Exec.hpp"
#include "Tavrin/Api2/Registry.hpp"
#include "Tavrin/Autodie.hpp"
#include "Tavrin/Finally.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Parser/Vars.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Tavrin.hpp"
#include "tests/Tavrin/Api2/Pairs.hpp"
#include "tests/support/Output.hpp"

using namespace Tavrin;
namespace E = Tavrin::Api2::Exec;
namespace A = Tavrin::API;
using Tavrin::Test::printed;

namespace {

Value records(int n) {
  List out;
  for (int i = 0; i < n; ++i) out.push_back(Value::map({{"id", i}, {"name", "n" + std::to_string(i)}}));
  return Value(std::move(out));
}

using Tavrin::Test::pairs_to_map;

class WrapDeprecated : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    // The current interface: a list that applies the requested transforms itself.
    A::Registry::add("Legacy", [this] {
      A::Module m;
      A::Table t;
      for (const char* f : {"list", "noisy", "sees"}) t.entries[f].allow_demo = true;
      m.table = t;
      m.functions["list"] = [](Args& a, Result& r) {
        r.data(records(static_cast<int>(to_number(a.get("n")))));
        r.apply_any_filters_sorts_pagination(a);
        return Value(1);
      };
      m.functions["noisy"] = [](Args&, Result& r) {
        r.raw_error(Value("bad <thing>"));
        r.raw_error(Value("second"));
        r.raw_message(Value("note & more"));
        return Value(0);
      };
      m.functions["sees"] = [this](Args& a, Result&) {
        seen_ = *a.get_raw_args_hr();
        return Value(1);
      };
      return m;
    });
    // Its older face: the API-2 function hands its arguments to the current one.
    Api2::Registry::add("Legacy", [] {
      Api2::Module m;
      m.api2 = [](std::string_view f) -> std::optional<Map> {
        if (f == "list") return Map{{"allow_demo", 1}};
        return std::nullopt;
      };
      m.functions["api2_list"] = [](const List& pairs) {
        Map args = pairs_to_map(pairs);
        args.set("api2_state_key", Value(E::state_key("Legacy", "api2_list")));
        auto result = A::wrap_deprecated("Legacy", "list", args);
        return List{result->data()};
      };
      return m;
    });
    checks_.user = [] { return std::string("alice"); };
    checks_.load_current_user = [](const std::string&) { return Map{}; };
    checks_.is_demo = [](const std::string&) { return false; };
  }
  void TearDown() override {
    A::Registry::remove("Legacy");
    Api2::Registry::remove("Legacy");
    reset_process_state();
  }
  Map seen_;
  Local<A::Account::Checks> checks_guard_{A::Account::checks};
  A::Account::Checks& checks_ = A::Account::checks;
};

}  // namespace

TEST_F(WrapDeprecated, LegacyArgumentsBecomeTheFramesArguments) {
  Map args{{"keep", "v"},
           {"api2_filter", 1},
           {"api2_filter_column", "name"},
           {"api2_filter_term", "x"},
           {"api2_filter_column_2", "id"},
           {"api2_filter_type_2", "gt"},
           {"api2_filter_term_2", "3"},
           {"api2_sort", 1},
           {"api2_sort_column", "id"},
           {"api2_sort_reverse", "1"},
           {"api2_paginate", 1},
           {"api2_paginate_start", "11"},
           {"api2_paginate_size", "10"},
           {"api2_columns_a", "id"},
           {"api2_persona", "parent"}};
  A::_make_meta_from_api2_args(args);
  const Map expected{{"keep", "v"},
                     {"api.filter_column_0", "name"},
                     {"api.filter_type_0", "contains"},
                     {"api.filter_term_0", "x"},
                     {"api.filter_column_1", "id"},
                     {"api.filter_type_1", "gt"},
                     {"api.filter_term_1", "3"},
                     {"api.sort_column_0", "id"},
                     {"api.sort_reverse_0", 1},
                     {"api.sort_method_0", ""},
                     {"api.paginate", 1},
                     {"api.paginate_start", "11"},
                     {"api.paginate_size", "10"}};
  EXPECT_EQ(args.size(), expected.size());
  for (const auto& [k, v] : expected) EXPECT_EQ(args.contains(k) ? *args.find(k) : Value("(absent)"), v) << k;
  // Switched-off transforms are dropped, not converted.
  Map off{{"api2_filter", 0}, {"api2_filter_column", "name"}, {"api2_sort_column", "id"}};
  A::_make_meta_from_api2_args(off);
  EXPECT_TRUE(off.empty());
  // The converted arguments build the frame's transforms.
  Args built(std::make_shared<Map>(expected));
  ASSERT_EQ(built.filters().size(), 2u);
  ASSERT_EQ(built.sorts().size(), 1u);
  EXPECT_EQ(built.sorts()[0]->method(), "lexicographic");
  ASSERT_TRUE(built.paginate());
  EXPECT_EQ(built.paginate()->start(), 10);
}

TEST_F(WrapDeprecated, TheExecutorDoesNotRepeatWhatTheFunctionDid) {
  // Page 2 of 10: had the executor paged again, it would skip ten more records.
  auto d = E::api2_preexec("Legacy", "list");
  ASSERT_TRUE(d);
  E::Reply r = E::api2_exec("Legacy", "list", *d,
                            Value(Map{{"n", 25},
                                      {"api2_filter", 1},
                                      {"api2_filter_column", "name"},
                                      {"api2_filter_term", "n"},
                                      {"api2_sort", 1},
                                      {"api2_sort_column", "id"},
                                      {"api2_sort_method", "numeric"},
                                      {"api2_sort_reverse", 1},
                                      {"api2_paginate", 1},
                                      {"api2_paginate_start", 11},
                                      {"api2_paginate_size", 10}}));
  ASSERT_EQ(r.data.size(), 10u) << E::error_text();
  EXPECT_EQ(*r.data.at(0).find("id"), Value(14));
  EXPECT_EQ(*r.data.at(9).find("id"), Value(5));
  EXPECT_EQ(*r.status.find("records_before_filter"), Value(25));
  // The page reached the template variables and the status.
  EXPECT_EQ(*TNVAR.find("paginate_current"), Value(2));
  EXPECT_EQ(*r.status.find("paginate")->find("total_pages"), Value(3));
  EXPECT_TRUE(E::STATE.empty());
}

TEST_F(WrapDeprecated, StateRecordsWhatTheResultWentThrough) {
  Map args{{"n", 5},
           {"api2_state_key", "K"},
           {"api2_filter", 1},
           {"api2_filter_column", "name"},
           {"api2_filter_term", "n"},
           {"api2_sort", 1},
           {"api2_sort_column", "name"}};
  auto result = A::wrap_deprecated("Legacy", "list", args);
  EXPECT_FALSE(args.contains("api2_state_key"));
  EXPECT_EQ(result->status(), 1);
  const Value* state = E::STATE.find("K");
  ASSERT_TRUE(state);
  EXPECT_EQ(*state->find("filtered"), Value::list({Value::list({"name", "contains", "n"})}));
  EXPECT_EQ(*state->find("sorted"),
            Value::list({Value::map({{"column", "name"}, {"reverse", 0}, {"method", "lexicographic"}})}));
  EXPECT_EQ(*state->find("paginated"), Value(0));
  EXPECT_EQ(*state->find("records_before_filter"), Value(5));
  E::STATE.clear();
  // Without a key nothing is recorded.
  Map plain{{"n", 1}};
  A::wrap_deprecated("Legacy", "list", plain);
  EXPECT_TRUE(E::STATE.empty());
}

TEST_F(WrapDeprecated, ErrorsAndMessagesReachTheLegacyErrorTextAndTheOutput) {
  Map args;
  std::string out = printed([&] { A::wrap_deprecated("Legacy", "noisy", args); });
  EXPECT_EQ(out,
            "<span class=\"api-error-msg\">bad &lt;thing&gt;</span>\n"
            "<span class=\"api-error-msg\">second</span>\n"
            "Info: note &amp; more\n");
  EXPECT_EQ(to_text(*TNERROR.find("legacy")), "bad <thing>\nsecond");
  // Texts the entry already holds are neither added nor printed again.
  out = printed([&] { A::wrap_deprecated("Legacy", "noisy", args); });
  EXPECT_EQ(out, "Info: note &amp; more\n");
  EXPECT_EQ(to_text(*TNERROR.find("legacy")), "bad <thing>\nsecond");

  // Quiet: nothing printed, the texts still recorded; escaping can be switched off.
  TNERROR.clear();
  Map quiet{{"api.quiet", 1}};
  EXPECT_EQ(printed([&] { A::wrap_deprecated("Legacy", "noisy", quiet); }), "");
  EXPECT_EQ(to_text(*TNERROR.find("legacy")), "bad <thing>\nsecond");
  TNERROR.clear();
  Map raw{{"api.html_encode_messages", 0}};
  EXPECT_NE(printed([&] { A::wrap_deprecated("Legacy", "noisy", raw); }).find("bad <thing>"),
            std::string::npos);

  // The template parser's alternate mode: appended, nothing printed.
  TNERROR.clear();
  Local alt(Parser::Vars::settings.altmode, 1);
  EXPECT_EQ(printed([&] { A::wrap_deprecated("Legacy", "noisy", args); }), "");
  EXPECT_EQ(to_text(*TNERROR.find("legacy")), "bad <thing>second");
}

TEST_F(WrapDeprecated, ReducedFrameChecksAndFailures) {
  // The name rule, unknown modules and the requirement check still apply.
  Map args{{"api.quiet", 1}};
  EXPECT_EQ(A::wrap_deprecated("Legacy", "_hidden", args)->status(), 0);
  EXPECT_EQ(A::wrap_deprecated("NoSuchLegacy", "list", args)->status(), 0);
  checks_.is_demo = [](const std::string&) { return true; };
  auto r = A::_execute("Legacy", "missing_entry", Map{});
  EXPECT_EQ(r->status(), 0);
  EXPECT_NE(r->errors_as_string().find("demo"), std::string::npos) << r->errors_as_string();
  checks_.is_demo = [](const std::string&) { return false; };
  // The function sees the converted arguments only.
  r = A::_execute("Legacy", "sees", Map{{"x", 1}, {"api2_paginate_size", "5"}, {"api2_other", 1}});
  EXPECT_EQ(r->status(), 1);
  EXPECT_EQ(seen_, (Map{{"x", 1}, {"api.paginate_size", "5"}}));
  // An argument object that cannot be built raises out of the reduced frame.
  EXPECT_THROW(A::_execute("Legacy", "sees", Map{{"api.columns_x", Value::list({"a"})}}), Exception);
}
