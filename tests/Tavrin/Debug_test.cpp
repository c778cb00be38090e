#include "Tavrin/Debug.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "Tavrin/Imports.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "tests/support/Fixture.hpp"

using Tavrin::Logger;
using Tavrin::Value;
using ::testing::HasSubstr;
using ::testing::Not;
namespace Debug = Tavrin::Debug;

namespace {

class DebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tavrin::reset_process_state();
    Tavrin::Test::make_dirs(root.path("/usr/local/tavrin/logs"));
  }
  void TearDown() override { Tavrin::reset_process_state(); }
  std::string log_text() { return Tavrin::Test::read_file(Logger::std_log_file()); }

  Tavrin::Test::FixtureRoot root;
  Tavrin::Local<Logger::Settings> settings{Logger::settings, Logger::Settings{}};
  // The debug level is a member of Logger::Settings, restored above.
  Tavrin::Local<std::optional<std::string>> hooks_debug_file{Debug::settings.HOOKS_DEBUG_FILE, std::nullopt};
};

TEST_F(DebugTest, EveryLogFunctionKeepsErrnoAndSharesOneLogger) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* tag;
    bool raises;
  } cases[] = {
      {"log_error", [] { Debug::log_error("m-error"); }, "error", false},
      {"log_warn", [] { Debug::log_warn("m-warn"); }, "warn", false},
      {"log_warn_no_backtrace", [] { Debug::log_warn_no_backtrace("m-nobt"); }, "warn", false},
      {"log_invalid", [] { Debug::log_invalid("m-invalid"); }, "invalid", false},
      {"log_deprecated", [] { Debug::log_deprecated("m-deprecated"); }, "deprecated", false},
      {"log_info", [] { Debug::log_info("m-info"); }, "info", false},
      {"log_die", [] { Debug::log_die("m-die"); }, "die", true},
      {"log_panic", [] { Debug::log_panic("m-panic"); }, "panic", true},
  };
  Logger::settings.DISABLE_OUTPUT = true;
  for (const auto& c : cases) {
    errno = EXDEV;
    bool raised = false;
    try {
      c.call();
    } catch (const Logger::DieError&) {
      raised = true;
    }
    EXPECT_EQ(errno, EXDEV) << c.name;
    EXPECT_EQ(raised, c.raises) << c.name;
    EXPECT_THAT(log_text(), HasSubstr(std::string("] ") + c.tag + " [")) << c.name;
  }
  EXPECT_EQ(Debug::logger(), Logger::create());
  auto own = Logger::create(Value::map({{"log_pid", 1}}));
  Debug::logger(own);
  EXPECT_EQ(Debug::logger(), own);
}

TEST_F(DebugTest, WarnNoBacktraceOverridesTheSwitchForOneCall) {
  Logger::settings.ENABLE_BACKTRACE = true;
  Debug::log_warn_no_backtrace("plain");
  EXPECT_EQ(Logger::settings.ENABLE_BACKTRACE, std::optional<bool>(true));
  Debug::log_warn("traced");
  const std::string text = log_text();
  EXPECT_THAT(text, HasSubstr("plain\n["));
  EXPECT_THAT(text, HasSubstr("traced\n\t"));
}

TEST_F(DebugTest, DebugLevelSwitchesLogDebug) {
  EXPECT_EQ(Debug::debug_level(), Value(0));
  EXPECT_FALSE(Debug::log_debug(Value("hidden")));
  EXPECT_EQ(Debug::debug_level(Value(1)), Value(1));
  EXPECT_EQ(Debug::debug_level(Value()), Value(1));  // undefined leaves the level
  Logger::settings.DISABLE_OUTPUT = true;
  auto e = Debug::log_debug(Value::list({"a"}));
  ASSERT_TRUE(e);
  EXPECT_THAT(*e->message, HasSubstr("Debug_test.cpp line"));
  EXPECT_THAT(log_text(), Not(HasSubstr("hidden")));
}

TEST_F(DebugTest, HooksDebugValueIsReadOnce) {
  EXPECT_EQ(Debug::debug_hooks_value(), 0);
  Tavrin::reset_process_state();
  root.write("/var/tavrin/hooksdebug", "12345");
  EXPECT_EQ(Debug::debug_hooks_value(), 5);
  root.write("/var/tavrin/hooksdebug", "1234567890");
  EXPECT_EQ(Debug::debug_hooks_value(), 5);
}

TEST_F(DebugTest, ImportsSharesTheLoggerAndRebuildsAfterAReset) {
  auto a = Tavrin::Imports::logger();
  EXPECT_EQ(a, Tavrin::Imports::logger());
  EXPECT_EQ(a, Debug::logger());  // both come from the logger's own cache
  Tavrin::Imports::_reset_lazy_facade();
  Logger::clear_singleton_stash();
  EXPECT_NE(Tavrin::Imports::logger(), a);
}

}  // namespace
