/*
 * Checks the steps that turn a list of records into one page of results: filtering by a field,
 * sorting by one or more keys, and cutting out a page with its page counts. Records are maps held
 * in a list, and sorting and paging change that list in place, so the tests work on fresh copies
 * for each case. Most tests run a table of cases; the numeric order is instead checked against the
 * laws a comparison must obey. Helpers read one field back as a column, which makes the resulting
 * order easy to compare.
 */
#include "Tavrin/Records.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "Tavrin/Regex.hpp"

using namespace Tavrin;
using Records::SortKey;
using Records::SortMethod;

namespace {

// Gives one entry per record, with an empty value where the field is missing, so positions in the
// result match positions in the list.
List column(const List& records, const std::string& name) {
  List out;
  for (const auto& r : records) {
    const Value* v = r.find(name);
    out.push_back(v ? *v : Value());
  }
  return out;
}

// Counts from 0 to n - 1, so each value equals its index and a page shows directly where it was
// cut. n must not be negative, as it is cast to an unsigned size.
List numbers(long long n) {
  List out(static_cast<std::size_t>(n));
  for (long long i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = Value(i);
  return out;
}

}  // namespace

TEST(RecordsFilter, PreparedOnceTestsEveryRecord) {
  // The term is text but compares as a number: "150" passes against "100", while "unlimited" does
  // not.
  const Records::Filter size_over("size", "gt", "100");
  EXPECT_FALSE(size_over.no_op());
  EXPECT_TRUE(size_over.passes(Value::map({{"size", "150"}})));
  EXPECT_FALSE(size_over.passes(Value::map({{"size", "unlimited"}})));
  EXPECT_FALSE(size_over.passes(Value::map({{"name", "x"}})));  // a missing field reads as empty
  // A list passes as soon as one of its elements does; here 500 is over the limit and 5 is not.
  EXPECT_TRUE(size_over.passes(Value::map({{"size", Value::list({"5", "500"})}})));

  // The star looks at every field of the record, so b alone is enough for a match.
  const Records::Filter any("*", "eq", "x");
  EXPECT_TRUE(any.passes(Value::map({{"a", "y"}, {"b", "x"}})));
  EXPECT_FALSE(any.passes(Value("x")));  // a record that is no map has no fields

  // An empty term with a text search keeps everything, without compiling the pattern.
  const Records::Filter none("v", "matches", "");
  EXPECT_TRUE(none.no_op());
  List records = {Value::map({{"v", "a"}})};
  // The returned list is empty while the record stays in place, so the return value must not be
  // taken for the records that were kept.
  EXPECT_TRUE(none.apply(records).empty());
  EXPECT_EQ(records.size(), 1u);
  // An empty term still needs a known type, and eq compares with the empty text.
  EXPECT_THROW(Records::Filter("v", "bogus", ""), Exceptions::InvalidFilterType);
  EXPECT_THROW(Records::Filter("v", Value(), "x"), Exceptions::InvalidFilterType);
  EXPECT_FALSE(Records::Filter("v", "eq", "").no_op());
  // The pattern is compiled when the filter is built, so a broken one raises before any record is
  // tested.
  EXPECT_THROW(Records::Filter("v", "matches", "(a"), Exceptions::Regex::InvalidPattern);
}

TEST(RecordsSort, SeveralKeysFirstPrimary) {
  auto rec = [](const char* n, const char* owner, Value size) {
    return Value::map({{"n", n}, {"owner", owner}, {"size", std::move(size)}});
  };
  // Sizes mix numbers with numeric text, so 9 and "9" must tie in a numeric sort, and "x" ranks
  // below every number here. Owners differ in case to separate the caseless order from the byte
  // order.
  const List data = {rec("a", "bob", "10"), rec("b", "Al", 9), rec("c", "al", "100"),
                     rec("d", "bob", "9"),  rec("e", "al", 9), rec("f", "Bob", "x")};
  struct Case {
    const char* what;
    std::vector<SortKey> keys;
    List order;
  };
  // In the second case Al and al form one group: b and e tie at 9 and c follows with 100. Then
  // come f with "x", d with 9 and a with 10. Reversing the size key gives c, b, e: b stays ahead
  // of e, because a reversed key does not reverse its ties.
  const std::vector<Case> cases = {
      {"no key keeps the order", {}, {"a", "b", "c", "d", "e", "f"}},
      {"owner caseless, ties by size",
       {{"owner", SortMethod::LexicographicCaseless, false}, {"size", SortMethod::Numeric, false}},
       {"b", "e", "c", "f", "d", "a"}},
      {"owner caseless, ties by size down",
       {{"owner", SortMethod::LexicographicCaseless, false}, {"size", SortMethod::Numeric, true}},
       {"c", "b", "e", "a", "d", "f"}},
      {"owner bytes down, ties keep their order",
       {{"owner", SortMethod::Lexicographic, true}},
       {"a", "d", "c", "e", "f", "b"}},
      {"size as text, then name down",
       {{"size", SortMethod::Lexicographic, false}, {"n", SortMethod::Lexicographic, true}},
       {"a", "c", "e", "d", "b", "f"}},
      {"a missing column sorts as empty: all ties",
       {{"missing", SortMethod::Numeric, true}, {"n", SortMethod::Lexicographic, true}},
       {"f", "e", "d", "c", "b", "a"}},
  };
  for (const auto& c : cases) {
    List records = data;
    Records::sort(records, c.keys);
    EXPECT_EQ(column(records, "n"), c.order) << c.what;
    // The same as sorting by each key alone, from the last key to the first.
    List stepwise = data;
    // This equality holds only if sorting is stable: each later pass, by a more important key,
    // must leave its ties in the order that the less important keys produced.
    for (auto it = c.keys.rbegin(); it != c.keys.rend(); ++it) Records::sort(stepwise, {*it});
    EXPECT_EQ(stepwise, records) << c.what;
  }
}

TEST(RecordsSort, NumericOrderIsStrictWeakWithNanInf) {
  // Covers texts and numbers that are hard to order: NaN as text and as a double, both infinities,
  // non-numeric and empty values, and 1e400, which exceeds the range of a double.
  const List values = {"10",   "nan", "9",    "2", "abc",   "-NaN", "inf",
                       "-inf", "0",   "-1.5", "",  Value(), 7.25,   Value(std::nan("")),
                       "1e400"};
  // Sorting two records shows the comparison: they swap exactly when the second is less.
  auto less = [](const Value& a, const Value& b, bool reverse) {
    // b goes in first, so the record with i = 1 can reach the front only if a is less than b. A
    // tie leaves b in front and reads as not less.
    List pair = {Value::map({{"v", b}, {"i", 0}}), Value::map({{"v", a}, {"i", 1}})};
    Records::sort(pair, {{"v", SortMethod::Numeric, reverse}});
    return *pair.front().find("i") == Value(1);
  };
  const std::size_t n = values.size();
  std::vector<std::string> broken;
  for (const bool reverse : {false, true}) {
    // All pairs are compared once per direction, and the laws are then checked on this table
    // without sorting again for each triple.
    std::vector<std::vector<bool>> lt(n, std::vector<bool>(n));
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = 0; b < n; ++b) lt[a][b] = less(values[a], values[b], reverse);
    auto tie = [&](std::size_t a, std::size_t b) { return !lt[a][b] && !lt[b][a]; };
    auto name = [&](std::size_t i) { return "'" + to_text(values[i]) + "'"; };
    // A sort may give an arbitrary order or misbehave when its comparison breaks these laws. NaN
    // is the usual cause: under plain floating-point comparison it ties with every number, so 2
    // ties with NaN and NaN with 9, although 2 is less than 9.
    for (std::size_t a = 0; a < n; ++a) {
      if (lt[a][a]) broken.push_back("less than itself: " + name(a));
      for (std::size_t b = 0; b < n; ++b)
        for (std::size_t c = 0; c < n; ++c) {
          const std::string where = name(a) + " " + name(b) + " " + name(c) + (reverse ? " (reverse)" : "");
          if (lt[a][b] && lt[b][c] && !lt[a][c]) broken.push_back("order not transitive: " + where);
          if (tie(a, b) && tie(b, c) && !tie(a, c)) broken.push_back("ties not transitive: " + where);
        }
    }
  }
  // The message is evaluated only on failure, so front() is never called on an empty list.
  EXPECT_TRUE(broken.empty()) << broken.size() << " violations, the first: " << broken.front();
  auto sorted = [](const List& in, bool reverse) {
    List records;
    for (const auto& v : in) records.push_back(Value::map({{"v", v}}));
    Records::sort(records, {{"v", SortMethod::Numeric, reverse}});
    std::string out;
    for (const auto& v : column(records, "v")) out += to_text(v) + " ";
    return out;
  };
  // Text that is no number sorts lowest and NaN highest, even above infinity, as the reversed case
  // shows.
  EXPECT_EQ(sorted({"10", "nan", "9", "2", "abc"}, false), "abc 2 9 10 nan ");
  EXPECT_EQ(sorted({"10", "nan", "9", "inf", "2", "abc"}, true), "nan inf 10 9 2 abc ");
}

TEST(RecordsSort, MethodNames) {
  EXPECT_EQ(Records::sort_method("numeric"), SortMethod::Numeric);
  EXPECT_EQ(Records::sort_method("lexicographic_caseless"), SortMethod::LexicographicCaseless);
  // Names match exactly, case included; an empty value or a list holding a valid name gives no
  // method.
  for (const Value& bad : {Value("Numeric"), Value(""), Value(), Value::list({"numeric"})})
    EXPECT_FALSE(Records::sort_method(bad)) << to_text(bad);
  // Keeps the published names and the lookup in step: a name that is listed but not recognised
  // fails here.
  for (const auto& name : Records::sort_method_names())
    EXPECT_TRUE(Records::sort_method(Value(name))) << name;
}

TEST(RecordsPage, CutsAndReportsTheState) {
  struct Case {
    long long start, size;
    List page;
  };
  // Starts count from 0. A start at or past the end gives an empty page, and so does a size of 0.
  // With start 1 and size LLONG_MAX the sum would overflow, so the end cannot be found by simply
  // adding the two.
  const std::vector<Case> cases = {
      {0, 2, {0, 1}}, {3, 2, {3, 4}},     {4, 2, {4}},
      {5, 2, {}},     {LLONG_MAX, 2, {}}, {1, LLONG_MAX, {1, 2, 3, 4}},
      {0, 0, {}},
  };
  for (const auto& c : cases) {
    List records = numbers(5);
    // The return value is the number of records before the cut, which the page alone no longer
    // tells.
    EXPECT_EQ(Records::paginate(records, c.start, c.size), 5) << c.start << "+" << c.size;
    EXPECT_EQ(records, c.page) << c.start << "+" << c.size;
  }

  struct State {
    long long total, first, size;
    long long pages, current;
  };
  // Here the first result counts from 1: 45 results by 10 make 5 pages, and result 21 is on page
  // (21 - 1) / 10 + 1 = 3. The current page may exceed the total, as with result 41 of 40. The
  // long numbers lie beyond what a double holds exactly, so they need integer arithmetic.
  const std::vector<State> states = {
      {45, 21, 10, 5, 3}, {40, 40, 10, 4, 4},
      {40, 41, 10, 4, 5}, {0, 1, 20, 0, 1},
      {7, 1, 1, 7, 1},    {123456789012345678, 123456789012345679, 1, 123456789012345678, 123456789012345679},
  };
  for (const auto& s : states) {
    const Map state = Records::page_state(s.total, s.first, s.size);
    // The order of the keys is part of the check, not just their presence.
    EXPECT_EQ(state.keys(), (std::vector<std::string>{"total_results", "total_pages", "start_result",
                                                      "results_per_page", "current_page"}));
    EXPECT_EQ(*state.find("total_results"), Value(s.total));
    EXPECT_EQ(*state.find("total_pages"), Value(s.pages)) << s.total << "/" << s.size;
    EXPECT_EQ(*state.find("start_result"), Value(s.first));
    EXPECT_EQ(*state.find("results_per_page"), Value(s.size));
    EXPECT_EQ(*state.find("current_page"), Value(s.current)) << s.first << "/" << s.size;
  }
}

TEST(RecordsPage, WholeNumbers) {
  struct Case {
    const char* text;
    std::size_t max_digits;
    std::optional<long long> value;
  };
  // Only digits are accepted, with no sign, space or exponent, and a text over the limit is
  // refused, not shortened. Any 18 digits fit in a long long, but nineteen nines do not, so a
  // larger max_digits does not raise the limit.
  const std::vector<Case> cases = {
      {"0", 18, 0},
      {"007", 18, 7},
      {"12", 1, std::nullopt},
      {"", 18, std::nullopt},
      {"-1", 18, std::nullopt},
      {"1e3", 18, std::nullopt},
      {" 1", 18, std::nullopt},
      {"999999999999999999", 18, 999999999999999999},
      {"9999999999999999999", 19, std::nullopt},  // never past 18 digits
  };
  for (const auto& c : cases) EXPECT_EQ(Records::whole_number(c.text, c.max_digits), c.value) << c.text;
}
