#include "Tavrin/Args/Filter.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Local.hpp"
#include "Tavrin/Regex.hpp"

using namespace Tavrin;
using Utils = Args::Filter::Utils;

namespace {

List records_of(const std::string& column, const List& values) {
  List out;
  for (const auto& v : values) out.push_back(Value::map({{column, v}}));
  return out;
}

List values_of(const List& records, const std::string& column) {
  List out;
  for (const auto& r : records) out.push_back(*r.find(column));
  return out;
}

}  // namespace

TEST(FilterEngine, EachTypeKeepsWhatItShould) {
  struct Case {
    const char* type;
    Value term;
    List values;
    List kept;
  };
  const Value unl("UnLimited");
  const std::vector<Case> cases = {
      // Literal, case ignored: the dot is no pattern.
      {"contains", "A.B", {"xa.by", "xaxby"}, {"xa.by"}},
      // A pattern, case-sensitive: A.B matches neither, a.b both.
      {"matches", "A.B", {"xa.by", "xaxby"}, {}},
      {"matches", "a.b", {"xa.by", "xaxby"}, {"xa.by", "xaxby"}},
      {"matches", "^x\\d+$", {"x12", "x1a", "X12"}, {"x12"}},
      {"begins", "AB", {"abc", "cab", "ABx"}, {"abc", "ABx"}},
      {"ends", "Bc", {"abc", "bca", "BC"}, {"abc", "BC"}},
      // Empty terms: a no-op for the text searches, literal emptiness for eq.
      {"contains", "", {"a", "", Value()}, {"a", "", Value()}},
      {"matches", Value(), {"a", "b"}, {"a", "b"}},
      {"eq", "", {"a", "", Value()}, {"", Value()}},
      {"eq", "10", {"10", 10, "10.0"}, {"10", 10}},
      {"ne", "a", {"a", "b", Value()}, {"b", Value()}},
      // Plain lt/gt: unlimited is the smallest value; text counts as 0.
      {"lt", 100, {50, 150, unl, "abc", Value()}, {50, unl, "abc", Value()}},
      {"gt", 100, {50, 150, unl, "200x"}, {150, "200x"}},
      {"gt_handle_unlimited", 100, {0, 50, 150, unl}, {0, 150, unl}},
      {"lt_handle_unlimited", 100, {0, 50, 150, unl}, {50}},
  };
  for (const auto& c : cases) {
    List records = records_of("v", c.values);
    List removed = Utils::filter_by_column_type_term(records, "v", c.type, c.term);
    EXPECT_EQ(values_of(records, "v"), c.kept) << c.type << " " << to_text(c.term);
    EXPECT_EQ(records.size() + removed.size(), c.values.size()) << c.type;
  }
}

TEST(FilterEngine, RemovedRecordsKeepTheirOrderAndListsMatchAnyElement) {
  List records = {Value::map({{"n", "a"}, {"tags", Value::list({"x", "y"})}}),
                  Value::map({{"n", "b"}, {"tags", Value::list({"z"})}}),
                  Value::map({{"n", "c"}, {"tags", Value::list({"y"})}}),
                  Value::map({{"n", "d"}, {"tags", "q"}})};
  List removed = Utils::filter_by_column_type_term(records, "tags", "eq", "y");
  EXPECT_EQ(values_of(records, "n"), (List{"a", "c"}));
  EXPECT_EQ(values_of(removed, "n"), (List{"b", "d"}));
  // The wildcard column tries every field.
  List all = {Value::map({{"a", "1"}, {"b", "needle"}}), Value::map({{"a", "2"}, {"b", "hay"}})};
  Utils::filter_by_column_type_term(all, "*", "contains", "NEED");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(*all[0].find("a"), Value("1"));
  // An empty list stays empty.
  List none;
  EXPECT_TRUE(Utils::filter_by_column_type_term(none, "v", "eq", "x").empty());
}

TEST(FilterEngine, InvalidTypesAndPatterns) {
  List records = records_of("v", {"a"});
  EXPECT_THROW(Utils::filter_by_column_type_term(records, "v", "bogus", "x"), Exceptions::InvalidFilterType);
  for (const char* t : {"contains", "begins", "ends", "matches", "eq", "ne", "lt", "gt",
                        "lt_handle_unlimited", "gt_handle_unlimited"})
    EXPECT_EQ(Utils::is_valid_filter_type(t), 1) << t;
  EXPECT_EQ(Utils::is_valid_filter_type(""), 0);
  EXPECT_EQ(Utils::is_valid_filter_type("_filter_eq"), 0);
  EXPECT_EQ(Utils::column_is_wildcard("*"), 1);
  EXPECT_EQ(Utils::column_is_wildcard("name"), 0);
  // The filter object refuses what the engine would: an unknown type, a missing column, a
  // pattern that does not compile.
  EXPECT_THROW(Args::Filter("v", "nope", "x"), Exceptions::InvalidFilterType);
  EXPECT_THROW(Args::Filter("", "eq", "x"), Exceptions::InvalidParameter);
  EXPECT_THROW(Args::Filter("v", "matches", "(a"), Exceptions::Regex::InvalidPattern);
}

TEST(FilterEngine, HostilePatternsStopAtTheMatchLimit) {
  Local limit(Regex::settings.MATCH_LIMIT, 10'000u);
  const List values = {"aaa", std::string(40, 'a') + "!", "b"};
  List records = records_of("v", values);
  Args::Filter f("v", "matches", "^(a+)+$");
  EXPECT_THROW(f.apply(records), Exceptions::Regex::MatchError);
  // The list is left whole, not half filtered.
  EXPECT_EQ(values_of(records, "v"), values);
}

TEST(FilterEngine, ParseFiltersOrdersByOrdinal) {
  Map m{{"column_10", "c10"}, {"type_10", "eq"},    {"term_10", "t10"}, {"column_9", "c9"}, {"term_9", "t9"},
        {"column", "c"},      {"type", "contains"}, {"term", "t"},      {"column_2", "c2"}, {"type_2", "ne"}};
  auto specs = Utils::parse_filters(m);
  ASSERT_EQ(specs.size(), 4u);
  EXPECT_EQ(specs[0], (List{"c", "contains", "t"}));
  EXPECT_EQ(specs[1], (List{"c2", "ne", Value()}));
  EXPECT_EQ(specs[2], (List{"c9", Value(), "t9"}));
  EXPECT_EQ(specs[3], (List{"c10", "eq", "t10"}));
  EXPECT_TRUE(Utils::parse_filters(Map{{"type", "eq"}}).empty());
}
