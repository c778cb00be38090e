/*
 * Checks in-place sorting and paging of record lists. Each case builds an argument object from a
 * map, which is where bad options raise, and then applies it to a copy of the list, so the source
 * data stays intact for the next case. Sorting is judged by the order of the records' names,
 * paging by what is left and by the returned count.
 */
#include "Tavrin/Args/Sort.hpp"

#include <gtest/gtest.h>

using namespace Tavrin;

namespace {

List names(const List& records) {
  List out;
  for (const auto& r : records) out.push_back(*r.find("n"));
  return out;
}

}  // namespace

TEST(Sort, MethodsAndStability) {
  auto rec = [](const char* n, Value size, const char* owner) {
    return Value::map({{"n", n}, {"size", std::move(size)}, {"owner", owner}});
  };
  const List data = {rec("a", "10", "bob"), rec("b", "9", "Al"), rec("c", 100, "al"), rec("d", "x", "bob"),
                     rec("e", "9", "carl")};
  struct Case {
    const char* column;
    const char* method;
    int reverse;
    List order;
  };
  // In numeric order "x" comes before 9, and 10 before 100; as text "10" < "100" < "9" < "x".
  // Ties, such as b and e by size or "Al" and "al" without case, keep input order even when
  // reversed, and an absent column ties all records.
  const std::vector<Case> cases = {
      {"size", "numeric", 0, {"d", "b", "e", "a", "c"}},
      {"size", "numeric", 1, {"c", "a", "b", "e", "d"}},  // equal sizes keep their order
      {"size", "lexicographic", 0, {"a", "c", "b", "e", "d"}},
      {"owner", "lexicographic", 0, {"b", "c", "a", "d", "e"}},
      {"owner", "lexicographic_caseless", 0, {"b", "c", "a", "d", "e"}},
      {"owner", "lexicographic_caseless", 1, {"e", "a", "d", "b", "c"}},
      {"missing", "lexicographic", 0, {"a", "b", "c", "d", "e"}},
  };
  for (const auto& c : cases) {
    List records = data;
    Args::Sort(Map{{"column", c.column}, {"reverse", c.reverse}, {"method", c.method}}).apply(records);
    EXPECT_EQ(names(records), c.order) << c.column << " " << c.method << " " << c.reverse;
  }
  EXPECT_THROW(Args::Sort(Map{{"column", "n"}, {"method", "bogus"}}), Exceptions::InvalidParameter);
  EXPECT_THROW(Args::Sort(Map{{"method", "numeric"}}), Exceptions::InvalidParameter);
}

TEST(Sort, ParseSorts) {
  auto specs = Args::Sort::Utils::parse_sorts(
      Map{{"column_2", "b"}, {"method_2", "numeric"}, {"reverse", "1"}, {"column", "a"}});
  ASSERT_EQ(specs.size(), 2u);
  // The unsuffixed column comes first and column_2 second, each as column, reverse, method, with
  // an empty Value for an option not given.
  EXPECT_EQ(specs[0], (List{"a", "1", Value()}));
  EXPECT_EQ(specs[1], (List{"b", Value(), "numeric"}));
}

TEST(Paginate, CutsThePage) {
  List records;
  for (int i = 0; i < 45; ++i) records.push_back(i);
  List page = records;
  // apply returns the count before the cut.
  EXPECT_EQ(Args::Paginate(Map{{"start", 20}, {"size", 10}}).apply(page), 45);
  ASSERT_EQ(page.size(), 10u);
  EXPECT_EQ(page.front(), Value(20));
  List tail = records;
  Args::Paginate(Map{{"start", 40}, {"size", 10}}).apply(tail);
  EXPECT_EQ(tail.size(), 5u);
  List beyond = records;
  Args::Paginate(Map{{"start", 100}, {"size", 10}}).apply(beyond);
  EXPECT_TRUE(beyond.empty());
  EXPECT_THROW(Args::Paginate(Map{{"start", -1}, {"size", 10}}), Exceptions::InvalidParameter);
  EXPECT_THROW(Args::Paginate(Map{{"start", 0}, {"size", 0}}), Exceptions::InvalidParameter);
}
