/*
 * Checks how modules registered by name are validated, loaded, imported and reported. Most tests
 * install a TestModule, whose load step counts its runs and can be told to throw, then send it
 * through load_named_module, loadmodule or lazy_load_module and compare the reported state, the
 * counters and the warnings. The three entry points differ in what a failure or a repeated call
 * gives, and the tests pin those differences down. Registrations are process-wide, so the fixture
 * unregisters the names and resets the process state after each test.
 */
#include "Tavrin/LoadModule.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>

#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadModule/Utils.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/ProcessState.hpp"
#include "tests/support/Fixture.hpp"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace LM = Tavrin::LoadModule;
using LM::ModuleState;
using Tavrin::Logger;
using Tavrin::Value;

namespace {

// A module of the test whose load step fails while `failures` is positive.
struct TestModule {
  int loads = 0;
  int failures = 0;
  std::vector<std::vector<std::string>> imports;
  // Both steps capture this, so the object must stay in place and alive for as long as a load of
  // the name can still happen.
  void install(const std::string& name) {
    LM::register_module(name,
                        {.load =
                             [this] {
                               // Counted before the possible throw, so loads is the number of
                               // attempts, not of successes.
                               ++loads;
                               if (failures > 0) {
                                 // Lowered before the throw, so failures = 1 means that the first
                                 // load fails and the next one succeeds.
                                 --failures;
                                 throw std::runtime_error("not ready");
                               }
                             },
                         .import = [this](const std::vector<std::string>& a) { imports.push_back(a); }});
  }
};

class LoadModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tavrin::reset_process_state();
    // Members are built before SetUp runs, so the sink lands in the temporary settings and goes
    // away with them. The text is copied because a string_view may not outlive the call.
    Logger::settings.warning_sink = [this](std::string_view w) { warnings.emplace_back(w); };
    Tavrin::Test::make_dirs(root.path("/usr/local/tavrin/logs"));
  }
  void TearDown() override {
    // A test that installs under a new name must add it here, or a registration pointing at a
    // destroyed TestModule stays behind.
    for (const char* n : {"Tavrin::Test::Mod", "Tavrin::Test::Flaky", "Other::Mod"}) LM::unregister_module(n);
    ::unsetenv("TAVRIN_BASE_INSTALL");
    Tavrin::reset_process_state();
  }
  Tavrin::Test::FixtureRoot root;
  Tavrin::Local<Logger::Settings> settings{Logger::settings, Logger::Settings{}};
  std::vector<std::string> warnings;
};

// Each row goes through both validators, so the two cannot drift apart unnoticed. An apostrophe
// may stand between two parts but not at the end.
TEST(ModuleNames, ValidationAndPaths) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"Foo::Bar_2x", true}, {"Foo'Bar", true},  {"_private", true},    {"A::B::C", true},
      {"1Foo", false},       {"Foo::", false},   {"Foo::::Bar", false}, {"Foo-Bar", false},
      {"", false},           {"Foo:Bar", false}, {"Foo::Bar'", false},  {"Foo Bar", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LM::is_valid_module_name(c.name), c.valid) << c.name;
    EXPECT_EQ(LM::Utils::is_valid_module_name(c.name), c.valid) << c.name;
  }
  EXPECT_EQ(LM::module_path("A::B::C"), "A/B/C.pm");
  // A text already in path form comes back unchanged, and the empty name below gives an empty
  // path, not ".pm".
  EXPECT_EQ(LM::Utils::module_path("A/B/C.pm"), "A/B/C.pm");
  EXPECT_EQ(LM::module_path("Plain"), "Plain.pm");
  EXPECT_EQ(LM::module_path(""), "");
}

TEST_F(LoadModuleTest, LoadNamedModuleRunsTheImportStepOnce) {
  TestModule mod;
  mod.install("Tavrin::Test::Mod");
  EXPECT_EQ(LM::module_state("Tavrin::Test::Mod"), ModuleState::Available);
  EXPECT_FALSE(LM::module_is_loaded("Tavrin::Test::Mod"));
  // The value is only a marker: a load that disturbed the caller's errno would replace it.
  errno = EXDEV;
  EXPECT_EQ(LM::load_named_module("Tavrin::Test::Mod", {"a'b", "c\\d"}), "Tavrin::Test::Mod");
  EXPECT_EQ(errno, EXDEV);
  // A repeated call still returns the name but runs neither step, so "again" never reaches
  // imports.
  EXPECT_EQ(LM::load_named_module("Tavrin::Test::Mod", {"again"}), "Tavrin::Test::Mod");
  EXPECT_EQ(mod.loads, 1);
  ASSERT_EQ(mod.imports.size(), 1u);
  EXPECT_THAT(mod.imports[0], ElementsAre("a'b", "c\\d"));
  EXPECT_TRUE(LM::module_is_loaded("Tavrin::Test::Mod"));
  EXPECT_TRUE(LM::Utils::module_is_loaded("Tavrin::Test::Mod"));
  // This function takes the name without its leading namespace.
  EXPECT_TRUE(LM::tavrin_namespace_module_is_loaded("Test::Mod"));
  EXPECT_EQ(LM::module_state("Tavrin::Test::Mod"), ModuleState::Loaded);
  auto table = LM::loaded_modules_table();
  // The table is keyed by file path, not by module name.
  EXPECT_NE(std::find(table.begin(), table.end(), std::pair<std::string, bool>("Tavrin/Test/Mod.pm", true)),
            table.end());
}

TEST_F(LoadModuleTest, LoadNamedModuleRefusalsKeepErrno) {
  TestModule mod;
  mod.install("Tavrin::Test::Mod");
  errno = EXDEV;
  EXPECT_THROW(LM::load_named_module("Tavrin/Test/Mod"), Tavrin::Exceptions::InvalidParameter);
  EXPECT_THROW(LM::load_named_module("Tavrin::Test::"), Tavrin::Exceptions::InvalidParameter);
  try {
    // The list appears as ARRAY in the message. EXPECT_THROW could not look at the text, hence the
    // try block, with ADD_FAILURE for the case that nothing is thrown.
    LM::load_named_module("Tavrin::Test::Mod", {"ok", Value::list({1})});
    ADD_FAILURE() << "a list argument was accepted";
  } catch (const Tavrin::Exceptions::InvalidParameter& e) {
    EXPECT_THAT(e.to_string_no_id(), HasSubstr("plain texts: ok ARRAY"));
  }
  EXPECT_EQ(mod.loads, 0);  // refused before anything was loaded
  try {
    // A well-formed name that nobody registered raises a load error with its own fields, not
    // InvalidParameter.
    LM::load_named_module("Tavrin::Test::Absent");
    ADD_FAILURE() << "an absent module loaded";
  } catch (const Tavrin::Exceptions::ModuleLoadError& e) {
    EXPECT_EQ(Tavrin::to_text(e.get("module")), "Tavrin::Test::Absent");
    EXPECT_THAT(Tavrin::to_text(e.get("error")), HasSubstr("not part of this program"));
  }
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(LM::module_state("Tavrin::Test::Absent"), ModuleState::Absent);
}

TEST_F(LoadModuleTest, FailedLoadIsNeverReportedAsLoaded) {
  TestModule mod;
  mod.failures = 1;
  mod.install("Tavrin::Test::Flaky");
  EXPECT_THROW(LM::load_named_module("Tavrin::Test::Flaky"), Tavrin::Exceptions::ModuleLoadError);
  EXPECT_EQ(LM::module_state("Tavrin::Test::Flaky"), ModuleState::Failed);
  EXPECT_FALSE(LM::module_is_loaded("Tavrin::Test::Flaky"));
  EXPECT_FALSE(LM::tavrin_namespace_module_is_loaded("Test::Flaky"));
  // The failed entry stays: loadmodule and lazy_load_module do not report success.
  EXPECT_FALSE(LM::loadmodule("Test::Flaky"));
  EXPECT_FALSE(LM::loadmodule("Test::Flaky"));
  EXPECT_FALSE(LM::lazy_load_module("Tavrin::Test::Flaky"));
  // The module would load by now, since failures is back at 0, but the Failed state keeps the
  // later calls from trying.
  EXPECT_EQ(mod.loads, 1);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[0], HasSubstr("Tavrin::Test::Flaky"));
}

TEST_F(LoadModuleTest, LazyLoadRetriesAfterAFailure) {
  TestModule mod;
  mod.failures = 1;
  mod.install("Tavrin::Test::Flaky");
  EXPECT_FALSE(LM::lazy_load_module("Tavrin::Test::Flaky"));
  // Unlike load_named_module, a failed lazy load puts the module back to Available, which is what
  // makes the retry below possible.
  EXPECT_EQ(LM::module_state("Tavrin::Test::Flaky"), ModuleState::Available);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("not ready"));
  EXPECT_TRUE(LM::lazy_load_module("Tavrin::Test::Flaky"));
  EXPECT_EQ(mod.loads, 2);
  EXPECT_FALSE(LM::lazy_load_module("Tavrin::Test::Flaky"));  // there already
  EXPECT_EQ(mod.loads, 2);
  EXPECT_TRUE(LM::module_is_loaded("Tavrin::Test::Flaky"));
  // A malformed name gives false and one more warning, not an exception.
  EXPECT_FALSE(LM::lazy_load_module("Bad-Name"));
  EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(LoadModuleTest, LoadmoduleWarnsForBadNamesAndLogsThroughTheLogger) {
  TestModule mod;
  mod.install("Tavrin::Test::Mod");
  EXPECT_FALSE(LM::loadmodule(""));
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_FALSE(LM::loadmodule("Test::Mod-x"));
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(LM::loadmodule("Test::Mod"));
  // An already loaded module counts as success here, whereas lazy_load_module returns false for
  // it.
  EXPECT_TRUE(LM::loadmodule("Test::Mod"));
  EXPECT_EQ(mod.loads, 1);
  EXPECT_TRUE(LM::module_is_loaded("Tavrin::Logger"));  // part of the prepared start-up state
  EXPECT_THAT(Tavrin::Test::read_file(Logger::std_log_file()),
              HasSubstr("loadmodule: no module name was given."));
}

TEST_F(LoadModuleTest, SilencedWarningsDuringABaseInstallation) {
  TestModule mod;
  // More failures than there are calls, so both lazy loads below fail.
  mod.failures = 5;
  mod.install("Other::Mod");
  ::setenv("TAVRIN_BASE_INSTALL", "1", 1);
  EXPECT_FALSE(LM::lazy_load_module("Other::Mod"));
  EXPECT_THAT(warnings, IsEmpty());  // this test program is not in the product tree
  EXPECT_FALSE(LM::loadmodule(""));  // not a warning that may be silenced
  EXPECT_EQ(warnings.size(), 1u);
  ::unsetenv("TAVRIN_BASE_INSTALL");
  // With the variable gone the same failure warns again, so the setting must not be remembered
  // from the first call.
  EXPECT_FALSE(LM::lazy_load_module("Other::Mod"));
  EXPECT_EQ(warnings.size(), 2u);
}

}  // namespace
