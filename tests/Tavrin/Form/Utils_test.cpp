/*
 * Checks that restore_same_name_keys_order puts numbered names such as x-9 behind their base x and
 * in numeric order, loses no key, and raises ContextError unless the caller asks for a list.
 */
#include "Tavrin/Form/Utils.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "Tavrin/Exception.hpp"

namespace Tavrin {
namespace {

using Keys = std::vector<std::string>;

TEST(FormUtils, NumberedNamesFollowTheirBase) {
  EXPECT_EQ(Form::Utils::restore_same_name_keys_order(Want::List, {"x-10", "x", "x-9", "y"}),
            (Keys{"x", "x-9", "x-10", "y"}));
  EXPECT_EQ(Form::Utils::restore_same_name_keys_order(Want::List, {"b-2", "a-10", "b", "a-2", "a", "b-0"}),
            (Keys{"a", "a-2", "a-10", "b", "b-0", "b-2"}));
  EXPECT_EQ(Form::Utils::restore_same_name_keys_order(Want::List, {"a-b-10", "a-b-9", "a-", "a-x"}),
            (Keys{"a-", "a-b-9", "a-b-10", "a-x"}));
  // The longer number does not fit in 64 bits, yet it must still sort after 100.
  EXPECT_EQ(Form::Utils::restore_same_name_keys_order(Want::List, {"f-99999999999999999999999", "f-100"}),
            (Keys{"f-100", "f-99999999999999999999999"}));
}

TEST(FormUtils, KeysWhoseOrderIsNotTransitiveStayAPermutation) {
  Keys keys;
  // The pattern repeats after 51 keys, so each name occurs five or six times and duplicates must
  // survive.
  for (int i = 0; i < 300; ++i) keys.push_back("x-" + std::to_string(i % 17) + (i % 3 ? "" : "z"));
  Keys sorted = Form::Utils::restore_same_name_keys_order(Want::List, keys);
  // Sorting both sides compares only the contents, since no particular order is promised for such
  // keys.
  std::sort(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, keys);
}

TEST(FormUtils, OnlyForAList) {
  EXPECT_THROW(Form::Utils::restore_same_name_keys_order(Want::Scalar, {"a"}), Exceptions::ContextError);
}

}  // namespace
}  // namespace Tavrin
