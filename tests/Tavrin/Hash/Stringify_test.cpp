/*
 * Checks that equal maps give the same text whatever their insertion order, and that a JSONable
 * object dumps as its fields.
 */
#include "Tavrin/Hash/Stringify.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Hash/JSONable.hpp"
#include "Tavrin/JSON.hpp"

namespace Tavrin {
namespace {

TEST(HashStringify, CanonicalTextOfAMap) {
  Map one{{"b", Value::list({1, "x"})}, {"a", Value::map({{"z", 1}, {"y", Value()}})}, {"c", 2.5}};
  Map two{{"c", 2.5}, {"a", Value::map({{"y", Value()}, {"z", 1}})}, {"b", Value::list({1, "x"})}};
  EXPECT_EQ(Hash::Stringify::sorted_hashref_string(one), Hash::Stringify::sorted_hashref_string(two));
  // Keys are sorted at both levels, _=_=_ separates keys, values and pairs alike, and _,_,_
  // separates list items. The undefined y adds no text, so two separators meet before z.
  EXPECT_EQ(Hash::Stringify::sorted_hashref_string(one),
            "a_=_=_y_=_=__=_=_z_=_=_1_=_=_b_=_=_1_,_,_x_=_=_c_=_=_2.5");
  EXPECT_EQ(Hash::Stringify::sorted_hashref_string(Map{}), "");
  EXPECT_NE(Hash::Stringify::sorted_hashref_string(Map{{"a", 1}}),
            Hash::Stringify::sorted_hashref_string(Map{{"a", 2}}));
}

TEST(HashJSONable, SerializesAsItsFields) {
  auto obj = std::make_shared<Hash::JSONable>(Map{{"name", "x"}, {"n", 1}});
  // The fields keep their insertion order here; they are not sorted.
  EXPECT_EQ(JSON::Dump(Value(ObjectPtr(obj))), R"({"name":"x","n":1})");
  Value form = obj->TO_JSON();
  form["extra"] = 1;  // a new map: the object is not changed
  EXPECT_EQ(obj->fields().size(), 2u);
}

}  // namespace
}  // namespace Tavrin
