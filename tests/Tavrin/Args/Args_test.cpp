#include "Tavrin/Args.hpp"

#include <gtest/gtest.h>

#include "Tavrin/API/Caught.hpp"
#include "Tavrin/Regex.hpp"

using namespace Tavrin;

namespace {

MapPtr map_of(std::initializer_list<Map::Entry> items) {
  return std::make_shared<Map>(items);
}

}  // namespace

TEST(Args, GettersAndTheirErrors) {
  auto raw = map_of({{"a", "1"}, {"u", Value()}, {"e", ""}, {"x", "0"}});
  Args args(raw);
  EXPECT_EQ(args.get("a"), Value("1"));
  EXPECT_TRUE(args.get("missing").is_undef());
  EXPECT_EQ(args.get(std::vector<std::string>{"a", "x", "missing"}), (List{"1", "0", Value()}));
  // Undefined counts as present for get_required, as empty for get_length_required.
  EXPECT_TRUE(args.get_required("u").is_undef());
  EXPECT_EQ(args.get_length_required("x"), Value("0"));
  try {
    args.get_required(std::vector<std::string>{"a", "m1", "m2"});
    FAIL();
  } catch (const Exceptions::MissingParameter& e) {
    EXPECT_EQ(e.get("names"), Value::list({"m1", "m2"}));
    EXPECT_EQ(e.get("count"), Value(2));
  }
  try {
    args.get_length_required(std::vector<std::string>{"a", "u", "e"});
    FAIL();
  } catch (const Exceptions::EmptyParameter& e) {
    EXPECT_EQ(e.get("names"), Value::list({"u", "e"}));
    EXPECT_EQ(e.get("count"), Value(2));
    EXPECT_NE(e.to_string_no_id().find("“u”, “e”"), std::string::npos) << e.to_string_no_id();
  }
  EXPECT_TRUE(args.exists("u"));
  EXPECT_FALSE(args.exists("missing"));
  EXPECT_EQ(args.keys(), (std::vector<std::string>{"a", "u", "e", "x"}));
  EXPECT_THROW(args.keys(Want::Scalar), Exceptions::ContextError);
}

TEST(Args, RepeatedNamesComeBackInSubmittedOrder) {
  Args args(map_of({{"d-10", "ten"},
                    {"d", "zero"},
                    {"d-9", "nine"},
                    {"d-1", "one"},
                    {"dd", "no"},
                    {"d-x", "no"},
                    {"k", "a"},
                    {"k-1", "b"},
                    {"k-2", "a"},
                    {"v", "1"},
                    {"v-1", "2"},
                    {"v-2", "3"},
                    {"e", "x"},
                    {"e-1", ""},
                    {"a.b", "dot"},
                    {"aXb", "no"}}));
  EXPECT_EQ(args.get_multiple("d"), (List{"zero", "one", "nine", "ten"}));
  // The name is literal, never a pattern.
  EXPECT_EQ(args.get_multiple("a.b"), (List{"dot"}));
  EXPECT_THROW(args.get_multiple("d", Want::Scalar), Exceptions::ContextError);
  EXPECT_TRUE(args.get_multiple("none").empty());
  EXPECT_THROW(args.get_required_multiple("none"), Exceptions::MissingParameter);
  EXPECT_TRUE(args.get_length_multiple("none").empty());
  EXPECT_THROW(args.get_length_multiple("e"), Exceptions::EmptyParameter);
  EXPECT_THROW(args.get_length_required_multiple("e"), Exceptions::EmptyParameter);
  // A later duplicate key wins.
  Map kv = args.map_length_required_multiple_to_key_values("k", "v");
  EXPECT_EQ(kv, (Map{{"a", "3"}, {"b", "2"}}));
  EXPECT_THROW(args.map_length_required_multiple_to_key_values("k", "d"), Exceptions::InvalidParameter);
  EXPECT_EQ(args.get_keys_like(Regex("^k")), (std::vector<std::string>{"k", "k-1", "k-2"}));
  EXPECT_EQ(args.get_args_like(Regex("^v-")), (List{"2", "3"}));
}

TEST(Args, AddChangesTheSharedMap) {
  auto raw = map_of({{"a", "1"}});
  Args args(raw);
  args.add("b", "2");
  EXPECT_EQ(*raw->find("b"), Value("2"));
  EXPECT_EQ(args.get_raw_args_hr(), raw);
  Args empty;
  EXPECT_TRUE(empty.get_raw_args_hr()->empty());
  EXPECT_FALSE(empty.paginate());
  EXPECT_EQ(empty.has_column("anything"), 1);
}

TEST(Args, PaginationArguments) {
  struct Case {
    Value start, size;
    long long want_start, want_size;
  };
  const std::vector<Case> cases = {
      {"1", "10", 0, 10},  {"0", "10", 0, 10},  {"5", "10", 4, 10},  {"00", "10", 0, 10},
      {"007", "5", 6, 5},  {"-3", "10", 0, 10}, {"2x", "10", 0, 10}, {Value(), "3", 0, 3},
      {"21", "0", 20, 20}, {"1", "", 0, 20},    {"1", "1.5", 0, 20}, {"1", "-1", 0, 20},
  };
  for (const auto& c : cases) {
    auto raw = map_of({{"api.paginate_size", c.size}});
    if (!c.start.is_undef()) raw->set("api.paginate_start", c.start);
    Args args(raw);
    ASSERT_TRUE(args.paginate()) << to_text(c.start);
    EXPECT_EQ(args.paginate()->start(), c.want_start) << to_text(c.start) << "/" << to_text(c.size);
    EXPECT_EQ(args.paginate()->size(), c.want_size) << to_text(c.start) << "/" << to_text(c.size);
  }
  // A number beyond range is refused by the page object and recorded, not raised.
  Args huge(map_of({{"api.paginate_start", "99999999999999999999"}}));
  EXPECT_FALSE(huge.paginate());
  ASSERT_TRUE(huge.invalid_paginate());
  EXPECT_EQ(*huge.invalid_paginate()->spec.find("start"), Value("99999999999999999999"));
  EXPECT_FALSE(API::caught_error_text(huge.invalid_paginate()->error).empty());
}

TEST(Args, FiltersSortsAndColumnsFromArguments) {
  API::FunctionEntry entry;
  entry.sort_method = {{"size", "numeric"}, {"owner", "bogus"}};
  auto raw = map_of({{"api.filter_column", "name"},
                     {"api.filter_term", "x"},
                     {"api.filter_column_2", "size"},
                     {"api.filter_type_2", "nope"},
                     {"api.filter_term_2", "1"},
                     {"api.sort_column", "size"},
                     {"api.sort_reverse", "1"},
                     {"api.sort_column_1", "owner"},
                     {"api.sort_column_2", "name"},
                     {"api.sort_method_2", "lexicographic_caseless"},
                     {"api.sort_column_3", ""},
                     {"api.columns_a", "name"},
                     {"api.columns_b", "size"},
                     {"plain", "kept"}});
  Args args(raw, &entry);
  // The filter without a type gets the default; the invalid one keeps the type as given.
  ASSERT_EQ(args.filters().size(), 1u);
  EXPECT_EQ(args.filters()[0]->type(), Value("contains"));
  ASSERT_EQ(args.invalid_filters().size(), 1u);
  EXPECT_EQ(args.invalid_filters()[0].spec, Value::list({"size", "nope", "1"}));
  ASSERT_EQ(args.sorts().size(), 3u);
  EXPECT_EQ(args.sorts()[0]->method(), "numeric");  // from the table entry
  EXPECT_EQ(args.sorts()[0]->reverse(), 1);
  EXPECT_EQ(args.sorts()[1]->method(), "lexicographic");  // the entry's unknown method falls back
  EXPECT_EQ(args.sorts()[2]->method(), "lexicographic_caseless");
  ASSERT_EQ(args.invalid_sorts().size(), 1u);  // no column
  EXPECT_EQ(args.has_column("name"), 1);
  EXPECT_EQ(args.has_column("owner"), 0);
  EXPECT_EQ(args.get("plain"), Value("kept"));
  EXPECT_EQ(args.get("api.filter_column"), Value("name"));
  // A column selection that is not a list of names raises out of the constructor.
  EXPECT_THROW(Args(map_of({{"api.columns_x", Value::list({"a"})}})), Exceptions::InvalidParameter);
}
