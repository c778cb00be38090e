/*
 * Checks Value's conversions to truth, number and text against tables of inputs, then its
 * container behaviour. The container tests cover missing against undefined keys, sharing against
 * deep copies, and the order and lookup of map entries. Each test builds its own values, so none
 * depends on another having run.
 */
#include "Tavrin/Value.hpp"

#include <gtest/gtest.h>

#include <cmath>

using Tavrin::Map;
using Tavrin::Value;

// Text is false only when empty or exactly "0", so "00" and "0.0" are true although they equal
// zero as numbers. Lists and maps are true even when empty.
TEST(Value, PerlTruthTable) {
  struct Case {
    Value v;
    bool truth;
  } cases[] = {
      {Value(), false},      {Value(""), false},    {Value("0"), false}, {Value(0), false},
      {Value(0.0), false},   {Value(false), false}, {Value("00"), true}, {Value("0.0"), true},
      {Value(" "), true},    {Value(1), true},      {Value(-0.5), true}, {Value("a"), true},
      {Value::list(), true}, {Value::map(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(Tavrin::truthy(c.v), c.truth) << Tavrin::to_text(c.v);
}

// Leading white space is skipped and the longest decimal prefix counts: "1e" gives 1 because the
// exponent has no digits, and "0x10" stops after its 0.
TEST(Value, NumericPrefixTable) {
  struct Case {
    const char* text;
    double number;
  } cases[] = {
      {"42", 42},  {"  12abc", 12}, {"-3.5e2x", -350}, {"abc", 0}, {"", 0},    {".5", 0.5},
      {"0x10", 0}, {"1e", 1},       {"+7", 7},         {"5.", 5},  {"\n9", 9}, {"1_000", 1},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Tavrin::to_number(Value(c.text)), c.number) << c.text;
  EXPECT_TRUE(std::isinf(Tavrin::to_number(Value("Inf"))));
  EXPECT_TRUE(std::isnan(Tavrin::to_number(Value("nan"))));
  // This is 2^53 + 1, which a double cannot hold, so a detour through floating point would yield
  // 9007199254740992.
  EXPECT_EQ(Tavrin::numify(Value("9007199254740993")).as_int(), 9007199254740993LL);
  EXPECT_TRUE(Tavrin::numify(Value("1.5")).is_double());
}

TEST(Value, TextForms) {
  struct Case {
    Value v;
    const char* text;
  } cases[] = {
      {Value(3), "3"},
      {Value(3.0), "3"},
      {Value(0.1), "0.1"},
      {Value(1e20), "1e+20"},
      {Value(1.0 / 3), "0.333333333333333"},
      {Value(-0.0), "0"},
      {Value(), ""},
      {Value(true), "1"},
      {Value(INT64_MIN), "-9223372036854775808"},
      {Value("\xff\x00z"), "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tavrin::to_text(c.v), c.text);
  // The explicit length keeps the NUL inside the string; the table's last literal, passed as a C
  // string, ends at its NUL instead.
  std::string bytes("a\0\xfe", 3);
  EXPECT_EQ(Tavrin::to_text(Value(bytes)), bytes);
}

TEST(Value, AbsentUndefinedEmptyAndZeroStayDistinct) {
  Value m = Value::map({{"u", Value()}, {"e", ""}, {"z", 0}});
  EXPECT_EQ(m.find("absent"), nullptr);
  // A null pointer means the key is absent, while a stored undefined value still gives an entry.
  // ASSERT stops here because the next line dereferences the result.
  ASSERT_NE(m.find("u"), nullptr);
  EXPECT_TRUE(m.find("u")->is_undef());
  EXPECT_TRUE(m.find("e")->is_bytes());
  EXPECT_TRUE(m.find("z")->is_int());
  EXPECT_FALSE(Value::map() == Value::list());
}

TEST(Value, ContainersAreSharedUntilDeepCopied) {
  Value a = Value::list({1, 2});
  Value shared = a;
  Value copy = a.deep_copy();
  a.push(3);
  EXPECT_EQ(shared.size(), 3u);
  EXPECT_EQ(copy.size(), 2u);
  Value nested = Value::map({{"l", a}});
  Value nested_copy = nested.deep_copy();
  // The copy was taken when the list held 1, 2 and 3, so this fourth element must not reach it.
  nested["l"].push(4);
  EXPECT_EQ(nested_copy.find("l")->size(), 3u);
}

TEST(Value, MapKeepsInsertionOrderThroughEraseAndOverwrite) {
  Map m;
  for (const char* k : {"z", "a", "m", "b"}) m.set(k, k);
  // Overwriting keeps the key's place, second after "z".
  m.set("a", "again");
  m.erase("m");
  m["c"] = 1;
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"z", "a", "b", "c"}));
  EXPECT_EQ(m.find("a")->as_bytes(), "again");
  EXPECT_EQ(m.find("b")->as_bytes(), "b");
  EXPECT_FALSE(m.erase("m"));
}

TEST(Value, MapLookupsStayRightAcrossTheIndexedSize) {
  // Small maps are scanned and large ones hashed: both forms must give the same answers,
  // also after erasing, overwriting and copying across the switch.
  for (int n : {2, 31, 32, 33, 200}) {
    Map m;
    for (int i = 0; i < n; ++i) m.set("k" + std::to_string(i), i);
    m.erase("k0");
    m.set("k1", "one");
    // Makes up for the erased "k0", so the size is n again.
    m["new"] = -1;
    Map copy = m;
    for (const Map* x : {&m, &copy}) {
      EXPECT_EQ(x->find("k0"), nullptr) << n;
      EXPECT_EQ(x->find("k1")->as_bytes(), "one") << n;
      for (int i = 2; i < n; ++i) ASSERT_EQ(x->find("k" + std::to_string(i))->as_int(), i) << n << " " << i;
      EXPECT_EQ(x->find("new")->as_int(), -1) << n;
      EXPECT_EQ(x->keys().back(), "new") << n;
      EXPECT_EQ(x->size(), static_cast<std::size_t>(n)) << n;
    }
  }
}

TEST(Value, LooksLikeNumber) {
  for (const char* yes : {"1", " 1", "1.5", "-2e3", ".5", "1 "})
    EXPECT_TRUE(Tavrin::looks_like_number(yes)) << yes;
  // Unlike the prefix conversion, the whole text must be numeric: "1a" fails here, though trailing
  // white space passes.
  for (const char* no : {"", "a", "1a", "0x1", ".", "-"}) EXPECT_FALSE(Tavrin::looks_like_number(no)) << no;
}
