#include "Tavrin/Themes/Get.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Tavrin/Analytics/Config.hpp"
#include "Tavrin/Analytics/Enabled.hpp"
#include "Tavrin/App.hpp"
#include "Tavrin/Config/Constants.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "tests/support/Fixture.hpp"

namespace TG = Tavrin::Themes::Get;
using Tavrin::Test::FixtureRoot;

TEST(ThemesGet, UsableThemes) {
  FixtureRoot root;
  const std::string base = "/usr/local/tavrin/base/frontend/";
  root.write(base + "custom/index.tmpl", "x");
  root.write(base + "classic/index.tt", "x");  // retired, though its page exists
  root.write(base + "..bad/index.tt", "x");    // a name with ".." is refused though it exists
  root.write("/usr/local/tavrin/base/webmail/mailtheme/index.html", "x");
  struct Case {
    std::string theme;
    int usable;
  };
  const Case cases[] = {
      {"", 0},
      {Tavrin::Config::Constants::DEFAULT_TAVRIN_THEME, 1},  // shipped: no page needed
      {"custom", 1},
      {"classic", 0},
      {"..bad", 0},
      {"../frontend/custom", 0},
      {"custom/", 0},
      {"custom\n", 0},
      {std::string("custom\0x", 8), 0},
      {"missing", 0},
      {"mailtheme", 0},  // only in the webmail folder
  };
  for (const auto& c : cases) EXPECT_EQ(TG::is_usable_theme(c.theme), c.usable) << c.theme;

  EXPECT_EQ(TG::get_theme_entry_url("custom"), "frontend/custom/index.tmpl");
  EXPECT_EQ(TG::get_theme_entry_url("mailtheme", "webmaild"), "webmail/mailtheme/index.html");
  {
    Tavrin::Local app(Tavrin::App::settings.appname, std::string("webmail"));
    EXPECT_EQ(TG::is_usable_theme("mailtheme"), 1);
  }
  // The first extension in the search order wins.
  root.write(base + "custom/index.html", "x");
  EXPECT_EQ(TG::get_theme_entry_url("custom"), "frontend/custom/index.html");
  EXPECT_FALSE(TG::get_theme_entry_url("../webmail/mailtheme"));

  EXPECT_EQ(TG::theme_has_reached_eol("classic"), 1);
  EXPECT_EQ(TG::theme_has_reached_eol("custom"), 0);
  EXPECT_EQ(TG::EOL_THEMES().size(), 23u);
  EXPECT_EQ(TG::THEME_FILE_EXT_SORT_ORDER().size(), 6u);
  EXPECT_EQ(TG::get_list(), std::vector<std::string>{Tavrin::Config::Constants::DEFAULT_TAVRIN_THEME});
  EXPECT_EQ(TG::tavrin_default_theme(), Tavrin::Config::Constants::DEFAULT_TAVRIN_THEME);
  EXPECT_EQ(TG::webmail_default_theme(), Tavrin::Config::Constants::DEFAULT_WEBMAIL_THEME);
}

TEST(AnalyticsEnabled, SwitchFileAnsweredOncePerProcess) {
  FixtureRoot root;
  Tavrin::reset_process_state();
  namespace AC = Tavrin::Analytics::Config;
  EXPECT_EQ(AC::TOUCH_FILE(), root.path("/var/tavrin/feature_toggles/analytics"));
  EXPECT_EQ(AC::SYSTEM_ID_PATH(), AC::ANALYTICS_DIR() + "/" + AC::SYSTEM_ID_NAME());
  EXPECT_EQ(AC::OPERATIONS_LOG("api"), AC::ANALYTICS_DATA_DIR() + "/api.json");
  EXPECT_EQ(Tavrin::Analytics::Enabled::is_enabled(), 0);
  root.write("/var/tavrin/feature_toggles/analytics", "");
  EXPECT_EQ(Tavrin::Analytics::Enabled::is_enabled(), 0);
  Tavrin::Analytics::Enabled::clear_cache();
  EXPECT_EQ(Tavrin::Analytics::Enabled::is_enabled(), 1);
  Tavrin::reset_process_state();
}
