#include <gtest/gtest.h>

#include "Tavrin/CachedDataStore.hpp"
#include "Tavrin/YAML.hpp"
#include "tests/Tavrin/YAML/FixtureValues.hpp"
#include "tests/support/Fixture.hpp"

namespace {

// Files written by the earlier YAML layer read back to the values they were written from, through
// the YAML layer and through the data store that reads them in the program.
TEST(YAMLFixtures, FilesOfTheEarlierLayerReadBackToTheSameValues) {
  for (const auto& [name, value] : Tavrin::Test::YAMLFixtures::values()) {
    SCOPED_TRACE(name);
    const std::string text =
        Tavrin::Test::read_file(std::string(TAVRIN_SOURCE_DIR) + "/tests/Tavrin/YAML/fixtures/" + name);
    Tavrin::List docs = Tavrin::YAML::Load(text);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_TRUE(docs[0] == value);
    // The data store writes a cache file beside the data file: a copy in a temporary folder.
    Tavrin::Test::TempDir dir;
    Tavrin::Test::write_file(dir / name, text);
    EXPECT_TRUE(Tavrin::CachedDataStore::load_ref(dir / name, nullptr, {.enable_memory_cache = false}) ==
                value);
    // Written again, it reads back the same.
    EXPECT_TRUE(Tavrin::YAML::Load(Tavrin::YAML::Dump(value)).at(0) == value);
  }
}

}  // namespace
