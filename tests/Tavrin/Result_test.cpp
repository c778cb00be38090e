/*
 * Exercises Result, which carries status, data, errors, messages and metadata, and which filters,
 * sorts, paginates and trims its rows as the api.* arguments ask. The transforms depend on each
 * other: a filter that can't run holds back sorts and pagination, and a sort that can't run holds
 * back pagination. Result records what has been applied, and setting new data clears that record.
 * The helpers build argument maps and rows, and reduce the rows to their names so that order is
 * easy to compare.
 */
#include "Tavrin/Result.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"

using namespace Tavrin;

namespace {

MapPtr map_of(std::initializer_list<Map::Entry> items) {
  return std::make_shared<Map>(items);
}

Value rows(std::initializer_list<std::pair<const char*, int>> items) {
  List out;
  for (const auto& [n, size] : items) out.push_back(Value::map({{"name", n}, {"size", size}}));
  return Value(std::move(out));
}

// Keeps the order of the rows, so one comparison covers both selection and sorting. Each row must
// have a "name", as the find result is dereferenced unchecked.
List names(const Result& r) {
  List out;
  for (const auto& rec : r.data().as_list()) out.push_back(*rec.find("name"));
  return out;
}

}  // namespace

TEST(Result, FreshResultAndAccessors) {
  Result r;
  EXPECT_EQ(r.status(), 1);
  EXPECT_TRUE(r.errors().is_undef());
  EXPECT_EQ(r.errors_as_string(), "");
  EXPECT_EQ(r.metadata(), Value::map());
  // A false key returns the whole map, as a call without a key does.
  EXPECT_EQ(r.metadata(Value(0)), Value::map());
  // Status is stored as 0 or 1 by Perl's idea of truth: "0", the empty string and undef are false,
  // while "00" and "no" are true.
  for (auto [v, want] :
       std::vector<std::pair<Value, int>>{{"0", 0}, {"", 0}, {Value(), 0}, {"no", 1}, {"00", 1}, {2, 1}}) {
    r.status(v);
    EXPECT_EQ(r.status(), want) << to_text(v);
  }
  r.metadata(Value("k"), Value(5));
  r.metadata(Value(""), Value(6));  // a false key stores nothing
  EXPECT_EQ(r.metadata(Value("k")), Value(5));
  EXPECT_EQ(r.metadata().size(), 1u);
}

TEST(Result, TextsAndStages) {
  Result r;
  // Blank or undefined texts are dropped, so the lists stay undefined instead of becoming empty.
  r.error("   ");
  r.error("");
  r.error(Value());
  r.message("\t");
  EXPECT_TRUE(r.errors().is_undef());
  EXPECT_TRUE(r.messages().is_undef());
  r.raw_error(Value());
  EXPECT_TRUE(r.errors().is_undef());
  // raw_error drops undef but keeps an empty string, which becomes the first entry of the list
  // checked below.
  r.raw_error("");
  r.error("Cannot open “[_1]”.", {"f"});
  r.stage(std::string("pre"));
  r.error("Hook said [_1].", {"no"});
  // Clearing the stage ends the "(pre stage)" prefix, so "After." is stored bare.
  EXPECT_FALSE(r.stage(std::nullopt).has_value());
  r.error("After.");
  EXPECT_EQ(r.errors(), Value::list({"", "Cannot open “f”.", "(pre stage) Hook said no.", "After."}));
  EXPECT_EQ(r.errors_as_string(Value(", ")), ", Cannot open “f”., (pre stage) Hook said no., After.");
  // "0" is false as a separator, so the default newline is used. The text starts with a newline
  // because the first error is empty.
  EXPECT_EQ(r.errors_as_string(Value("0")), "\nCannot open “f”.\n(pre stage) Hook said no.\nAfter.");
  r.error_quota();
  r.error_demo("ftp");
  // The four errors above plus one each from error_quota and error_demo. Recording errors does not
  // lower the status.
  EXPECT_EQ(r.errors().size(), 6u);
  EXPECT_EQ(r.status(), 1);
}

TEST(Result, LocalizingFallsBackToTheRawPhrase) {
  // Every rendering now throws until the Local goes out of scope. The phrase is then stored with
  // its placeholder unfilled, and no exception reaches the caller.
  Local renderer(
      Exception::settings.renderer,
      std::function<std::string(std::string_view, const List&, bool)>(
          [](std::string_view, const List&, bool) -> std::string { throw std::runtime_error("no locale"); }));
  Result r;
  r.message("Hello [_1].", {"x"});
  EXPECT_EQ(r.messages(), Value::list({"Hello [_1]."}));
}

TEST(Result, PublicAndJsonForms) {
  Result r;
  r.stage(std::string("post"));
  r.data(Value::list({1, 2}));
  Map pub = r.for_public();
  // The public form has just these six keys in this order; the bookkeeping fields with a leading
  // underscore appear only in TO_JSON.
  EXPECT_EQ(pub.keys(),
            (std::vector<std::string>{"data", "errors", "messages", "warnings", "status", "metadata"}));
  Map all = r.TO_JSON();
  for (const char* k : {"_stage", "_done_filters", "_done_sorts", "_done_pagination", "_total_results"})
    EXPECT_TRUE(all.contains(k)) << k;
  // The JSON encoder takes the object's JSON form.
  std::string json = JSON::Dump(Value(ObjectPtr(std::make_shared<Result>(r))));
  EXPECT_NE(json.find("\"_stage\":\"post\""), std::string::npos) << json;
  // Replaces the list set earlier with a type and detail pair and leaves the status at 1.
  r.set_typed_error("Quota");
  EXPECT_EQ(r.data(), Value::map({{"type", "Quota"}, {"detail", Value()}}));
  EXPECT_EQ(r.status(), 1);
  // Copies share containers; new_from_hashref takes the fields as they are.
  Result c;
  c.copy_from(r);
  EXPECT_EQ(c.data(), r.data());
  auto h = Result::new_from_hashref(Map{{"status", 0}, {"data", "x"}, {"errors", Value::list({"e"})}});
  EXPECT_EQ(h->status(), 0);
  EXPECT_EQ(h->errors_as_string(), "e");
}

TEST(Result, TransformsInOrder) {
  // Sorted by size (numeric, reversed), then by name: the first requested sort is the primary one.
  Args args(map_of({{"api.filter_column", "name"},
                    {"api.filter_type", "ne"},
                    {"api.filter_term", "skip"},
                    {"api.sort_column", "size"},
                    {"api.sort_method", "numeric"},
                    {"api.sort_reverse", "1"},
                    {"api.sort_column_1", "name"},
                    {"api.paginate_start", "2"},
                    {"api.paginate_size", "3"}}));
  Result r;
  r.data(rows({{"b", 1}, {"skip", 9}, {"a", 1}, {"d", 5}, {"c", 1}, {"e", 7}}));
  // Filtering leaves five of the six rows, sorting orders them, and pagination then cuts out
  // three.
  r.apply_any_filters_sorts_pagination(args);
  EXPECT_EQ(r.metadata(Value("records_before_filter")), Value(6));
  // e7 d5 a1 b1 c1 → from the 2nd record, 3 of them.
  EXPECT_EQ(names(r), (List{"d", "a", "b"}));
  // Counted after the filter and before pagination, so it is neither the 6 rows at the start nor
  // the 3 left.
  EXPECT_EQ(r.total_results(), Value(5));
  EXPECT_EQ(r.finished_filters().size(), 1u);
  EXPECT_EQ(r.finished_sorts().size(), 2u);
  EXPECT_TRUE(r.finished_paginate());
  EXPECT_TRUE(r.unfinished_sorts(args).empty());
  // New data forgets what was applied.
  r.data(rows({{"x", 1}}));
  EXPECT_TRUE(r.finished_filters().empty());
  EXPECT_TRUE(r.metadata(Value("records_before_filter")).is_undef());
  EXPECT_FALSE(r.finished_paginate());
}

TEST(Result, UnfinishedTransformsHoldBackPagination) {
  // The second sort's column is missing: neither sort runs, nor does pagination, until forced.
  Args sorts(
      map_of({{"api.sort_column", "name"}, {"api.sort_column_2", "nope"}, {"api.paginate_size", "2"}}));
  Result r;
  r.data(rows({{"c", 1}, {"a", 2}, {"b", 3}}));
  r.apply_any_filters_sorts_pagination(sorts);
  // Both sorts count as unfinished, although "name" exists, because they run together or not at
  // all.
  EXPECT_EQ(r.unfinished_sorts(sorts).size(), 2u);
  EXPECT_EQ(names(r), (List{"c", "a", "b"}));
  // Takes the first two rows in their unsorted order; the total still counts all three.
  r.force_pagination(sorts);
  EXPECT_EQ(names(r), (List{"c", "a"}));
  EXPECT_EQ(r.total_results(), Value(3));

  // A filter on a missing column keeps sorts and pagination from running.
  Args filters(map_of({{"api.filter_column", "nope"},
                       {"api.filter_term", "x"},
                       {"api.sort_column", "name"},
                       {"api.paginate_size", "1"}}));
  Result f;
  f.data(rows({{"c", 1}, {"a", 2}}));
  f.apply_any_filters_sorts_pagination(filters);
  EXPECT_EQ(f.unfinished_filters(filters).size(), 1u);
  EXPECT_EQ(names(f), (List{"c", "a"}));
  EXPECT_FALSE(f.finished_paginate());

  // Wildcard filters run in the wildcard step; the non-wildcard variant leaves them alone.
  Args wild(map_of({{"api.filter_column", "*"}, {"api.filter_term", "A"}}));
  Result w;
  w.data(rows({{"xa", 1}, {"b", 2}}));
  w.apply_non_wildcard_filters_sorts_pagination(wild);
  EXPECT_EQ(w.data().size(), 2u);
  w.apply_any_filters_sorts_pagination(wild);
  EXPECT_EQ(names(w), (List{"xa"}));

  // An empty list: records_before_filter is 0 and sorts count as done.
  Args empty_args(map_of({{"api.filter_column", "name"}, {"api.filter_term", "x"}}));
  Result e;
  e.data(Value::list());
  e.apply_any_filters_sorts_pagination(empty_args);
  EXPECT_EQ(e.metadata(Value("records_before_filter")), Value(0));
}

TEST(Result, ColumnSelectionAndMarkAsDone) {
  // Selecting "name" removes "size" from the row. The unknown "bogus" does not fail the call: it
  // is listed in the metadata and adds one message.
  Args args(map_of({{"api.columns_1", "name"}, {"api.columns_2", "bogus"}}));
  Result r;
  r.data(rows({{"a", 1}}));
  r.apply_any_filters_sorts_pagination(args);
  EXPECT_EQ(r.data(), Value::list({Value::map({{"name", "a"}})}));
  EXPECT_EQ(r.metadata(Value("invalid_columns")), Value::list({"bogus"}));
  EXPECT_EQ(r.messages().size(), 1u);
  // Another Result is not a transform that can be marked, so it is refused with an exception.
  EXPECT_THROW(r.mark_as_done(std::make_shared<Result>()), Exceptions::InvalidParameter);
}
