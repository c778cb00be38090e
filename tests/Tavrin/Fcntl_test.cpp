/*
 * Checks that flag names, given as a list or as text, combine to the numbers Linux uses and that
 * an unknown or empty name throws.
 */
#include "Tavrin/Fcntl.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Exception.hpp"

namespace F = Tavrin::Fcntl;

TEST(Fcntl, OrFlagsCombinesNamesAndCaches) {
  // O_WRONLY 1, O_CREAT 64 and O_EXCL 128 add up to 193.
  EXPECT_EQ(F::or_flags({"O_WRONLY", "O_CREAT", "O_EXCL"}), 193);
  EXPECT_EQ(F::or_flags({"O_WRONLY", "O_CREAT", "O_EXCL"}), 193);
  EXPECT_EQ(F::or_flags(std::vector<std::string>{"O_RDONLY", "O_NOFOLLOW", "O_CLOEXEC"}), 131072 + 524288);
  // Spaces around the bars are dropped: 1 + 512 + 64 = 577.
  EXPECT_EQ(F::or_flags_text("O_WRONLY | O_TRUNC|O_CREAT"), 577);
  EXPECT_EQ(F::or_flags({}), 0);
  EXPECT_THROW(F::or_flags({"O_WRONLY", "O_BOGUS"}), Tavrin::Exception);
  EXPECT_THROW(F::or_flags_text("O_WRONLY|"), Tavrin::Exception);
}

TEST(Fcntl, ConstantsByName) {
  EXPECT_EQ(F::Constants::by_name("S_IFDIR"), 16384);
  EXPECT_EQ(F::Constants::by_name("LOCK_NB"), 4);
  EXPECT_EQ(F::Constants::by_name("O_NOPE"), std::nullopt);
  EXPECT_EQ(F::Constants::kAll.size(), 35u);
}
