#include "Tavrin/ConfigFiles.hpp"

#include <gtest/gtest.h>

#include <set>

#include "Tavrin/Local.hpp"

TEST(ConfigFiles, EveryPathIsAbsoluteUniqueAndTakesTheRoot) {
  std::set<std::string> names, paths;
  for (const auto& e : Tavrin::ConfigFiles::table()) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    if (std::string(e.name) != "MAILMAN_USER") {
      EXPECT_EQ(e.path[0], '/') << e.name;
      EXPECT_TRUE(paths.insert(e.path).second) << e.path;
    }
  }
  EXPECT_GE(names.size(), 78u);
  Tavrin::Local root(Tavrin::Paths::settings.root, std::string("/fx"));
  EXPECT_EQ(Tavrin::ConfigFiles::tavrin_users(), "/fx/var/tavrin/users");
  EXPECT_EQ(Tavrin::ConfigFiles::COMMONDOMAINS_FILES().size(), 2u);
  EXPECT_EQ(Tavrin::ConfigFiles::COMMONDOMAINS_FILES()[0].rfind("/fx/", 0), 0u);
}
