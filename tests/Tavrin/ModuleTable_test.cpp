#include "Tavrin/ModuleTable.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ModuleTable, BuildsOnceAndKeepsAFailure) {
  Tavrin::ModuleTable<int> t;
  int builds = 0, failures = 0;
  t.add("ok", [&] { return ++builds; });
  t.add("bad", [&]() -> int {
    ++failures;
    throw std::runtime_error("broken builder");
  });
  std::string error;
  EXPECT_EQ(t.built("ok"), nullptr);
  ASSERT_NE(t.get("ok", &error), nullptr);
  EXPECT_EQ(*t.get("ok", nullptr), 1);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(t.built("ok"), t.get("ok", nullptr));

  EXPECT_EQ(t.get("bad", &error), nullptr);
  EXPECT_NE(error.find("broken builder"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(t.get("bad", &error), nullptr);
  EXPECT_NE(error.find("broken builder"), std::string::npos) << "a failed builder keeps failing";
  EXPECT_EQ(failures, 1);

  EXPECT_EQ(t.get("missing", &error), nullptr);
  EXPECT_EQ(error, "The module is not installed.");
}

TEST(ModuleTable, ForgettingAndReplacingRebuild) {
  Tavrin::ModuleTable<int> t;
  int builds = 0;
  t.add("m", [&] { return ++builds; });
  t.get("m", nullptr);
  t.forget_built();
  EXPECT_EQ(t.built("m"), nullptr);
  EXPECT_EQ(*t.get("m", nullptr), 2);
  t.add("m", [] { return 40; });
  EXPECT_EQ(*t.get("m", nullptr), 40);
  EXPECT_TRUE(t.remove("m"));
  EXPECT_FALSE(t.remove("m"));
  EXPECT_EQ(t.get("m", nullptr), nullptr);
}

}  // namespace
