#include "Tavrin/EventHandler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Tavrin/API.hpp"
#include "Tavrin/Api2/Exec.hpp"
#include "Tavrin/Args.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Hooks.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/Tavrin.hpp"
#include "tests/support/Fixture.hpp"

using Tavrin::Args;
using Tavrin::List;
using Tavrin::Map;
using Tavrin::Result;
using Tavrin::Value;
using ::testing::HasSubstr;
using ::testing::Not;
namespace EH = Tavrin::EventHandler;
namespace Hooks = Tavrin::Hooks;
namespace TT = Tavrin::Test;

namespace {

constexpr const char* kHookModule = "Test::EventHooks";

class EventHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tavrin::reset_process_state();
    TT::make_dirs(root.path("/usr/local/tavrin/logs"));
    Tavrin::LoadModule::register_module(kHookModule, {.load = [] {}});
    Tavrin::LoadModule::register_module(std::string(EH::CUSTOM_MODULE), {.load = [this] {
                                          EH::settings.custom_event = [this](const EH::CustomEvent& ev) {
                                            custom_calls.push_back(ev);
                                            return custom_answer;
                                          };
                                        }});
  }
  void TearDown() override {
    Hooks::unregister_module_functions(kHookModule);
    Tavrin::LoadModule::unregister_module(kHookModule);
    Tavrin::LoadModule::unregister_module(EH::CUSTOM_MODULE);
    Tavrin::reset_process_state();
  }

  // Registrations of an event of the handler's category: one module hook per (function, stage).
  void register_hooks(const std::string& event,
                      const std::vector<std::pair<std::string, std::string>>& hooks) {
    std::string yaml;
    for (const auto& [fn, stage] : hooks)
      yaml += "- {hook: '" + std::string(kHookModule) + "::" + fn + "', exectype: module, stage: " + stage +
              ", blocking: 1}\n";
    TT::write_file(Hooks::registration_file(EH::CATEGORY, event), yaml);
  }
  void give_messages(const std::vector<std::pair<std::string, std::pair<int, std::string>>>& said) {
    for (const auto& [name, answer] : said) {
      const auto [result, text] = answer;
      Hooks::register_module_function(kHookModule, name, [result, text](Tavrin::Map&, const Value&) {
        return std::pair<Value, Value>(Value(result), Value(text));
      });
    }
  }
  void install_custom_handler(mode_t mode = 0644) {
    TT::write_file(root.path(std::string(EH::CUSTOM_HANDLER_FILE)), "1;\n", mode);
    ::chmod(root.path(std::string(EH::CUSTOM_HANDLER_FILE)).c_str(), mode);
  }
  std::string log_text() const {
    struct stat st {};
    if (::stat(Tavrin::Logger::std_log_file().c_str(), &st) != 0) return {};
    return TT::read_file(Tavrin::Logger::std_log_file());
  }

  TT::FixtureRoot root;
  Tavrin::Local<Tavrin::Logger::Settings> logger_{Tavrin::Logger::settings, Tavrin::Logger::Settings{}};
  Tavrin::Local<EH::Settings> eh_settings_{EH::settings, EH::Settings{}};
  Tavrin::Local<Tavrin::Map> needs_{Tavrin::NEEDSREMOTEPASS};
  Tavrin::Local<Tavrin::Map> tnerror_{Tavrin::TNERROR};
  std::vector<EH::CustomEvent> custom_calls;
  Value custom_answer = Value(1);
};

TEST_F(EventHandlerTest, InitSwitchesOnlyWhatIsPresent) {
  EH::EventHandler_init();
  EXPECT_EQ(EH::hooks + EH::customEvents, 0);
  EXPECT_TRUE(Tavrin::NEEDSREMOTEPASS.contains("EventHandler"));

  // A handler file others may change is ignored.
  install_custom_handler(0666);
  EH::EventHandler_init();
  EXPECT_EQ(EH::customEvents, 0);
  EXPECT_THAT(log_text(), HasSubstr("is ignored"));

  install_custom_handler();
  EH::EventHandler_init();
  EXPECT_EQ(EH::hooks, 0);
  EXPECT_EQ(EH::customEvents, 1);

  EH::reset();
  Tavrin::reset_process_state();
  TT::write_file(Tavrin::Debug::hooks_debug_file(), "1");
  ::unlink(root.path(std::string(EH::CUSTOM_HANDLER_FILE)).c_str());
  EH::EventHandler_init();
  EXPECT_EQ(EH::hooks, 1);
  EXPECT_EQ(EH::customEvents, 0);

  EH::reset();
  Tavrin::reset_process_state();
  ::unlink(Tavrin::Debug::hooks_debug_file().c_str());
  register_hooks("Api3::X::y", {{"say", "pre"}});
  EH::EventHandler_init();
  EXPECT_EQ(EH::hooks, 1);
  EXPECT_EQ(EH::customEvents, 1);
}

TEST_F(EventHandlerTest, HookMessagesAreRoutedIntoTheResult) {
  give_messages({{"e", {1, "ERROR:   broken"}},
                 {"i", {1, "INFO:"}},
                 {"w", {1, "WARN: careful"}},
                 {"plain", {1, "just so"}},
                 {"lower", {1, "error: lower case"}}});
  register_hooks("Api3::Demo::go",
                 {{"e", "pre"}, {"i", "pre"}, {"w", "pre"}, {"plain", "pre"}, {"lower", "pre"}});
  Args args;
  Result result;
  EXPECT_EQ(EH::_vemo_std_hook("Demo", "go", args, result, "pre"), 1);
  EXPECT_EQ(result.errors(), Value(List{Value("broken")}));
  EXPECT_EQ(result.warnings(), Value(List{Value("careful")}));
  EXPECT_EQ(result.messages(), Value(List{Value(""), Value("just so"), Value("error: lower case")}));

  // With a failing status, texts without a prefix become errors.
  give_messages({{"no", {0, "not allowed"}}});
  register_hooks("Api3::Demo::stop", {{"plain", "pre"}, {"no", "pre"}});
  Result refused;
  EXPECT_EQ(EH::_vemo_std_hook("Demo", "stop", args, refused, "pre"), 0);
  EXPECT_EQ(refused.errors(), Value(List{Value("just so"), Value("not allowed")}));
}

TEST_F(EventHandlerTest, HooksSeeArgumentsResultDataAndUser) {
  Value seen;
  Map seen_context;
  Hooks::register_module_function(kHookModule, "look", [&](Tavrin::Map& ctx, const Value& data) {
    seen = data;
    seen_context = ctx;
    return std::pair<Value, Value>(Value(1), Value());
  });
  register_hooks("Api3::Demo::look", {{"look", "post"}});
  Tavrin::Local user(Tavrin::API::Account::checks.user,
                     std::function<std::string()>([] { return std::string("alice"); }));
  Args args(std::make_shared<Map>(Map{{"dir", Value("/x")}}));
  Result result;
  result.data(Value("listing"));
  EXPECT_EQ(EH::post_api("Demo", "look", args, result), Value(1));
  ASSERT_TRUE(seen.is_map());
  EXPECT_EQ(to_text(seen.as_map()["args"]["dir"]), "/x");
  EXPECT_EQ(seen.as_map()["result"], Value("listing"));
  EXPECT_EQ(seen.as_map()["user"], Value("alice"));
  EXPECT_EQ(seen_context["category"], Value(EH::CATEGORY));
  EXPECT_EQ(seen_context["stage"], Value("post"));
  EXPECT_EQ(seen_context["escalateprivs"], Value(1));
}

TEST_F(EventHandlerTest, CustomHandlerRunsAfterAcceptingPreHooksAndDecidesPost) {
  install_custom_handler();
  give_messages({{"no", {0, "ERROR: refused"}}, {"yes", {1, ""}}});
  register_hooks("Api3::Demo::refused", {{"no", "pre"}, {"no", "post"}});
  register_hooks("Api3::Demo::fine", {{"yes", "pre"}});
  EH::EventHandler_init();
  ASSERT_EQ(EH::customEvents, 1);
  Args args;
  Result result;

  EXPECT_EQ(EH::pre_api("Demo", "refused", args, result), 0);
  EXPECT_TRUE(custom_calls.empty());
  EXPECT_EQ(EH::pre_api("Demo", "fine", args, result), 1);
  ASSERT_EQ(custom_calls.size(), 1u);
  EXPECT_EQ(custom_calls[0].api_version, 3);
  EXPECT_EQ(custom_calls[0].stage, "pre");
  EXPECT_EQ(custom_calls[0].name, "fine");
  EXPECT_EQ(custom_calls[0].args, &args);
  custom_answer = Value(0);
  EXPECT_EQ(EH::pre_api("Demo", "fine", args, result), 0);

  // Post: the hooks' status is ignored; the handler's value comes back as it is.
  custom_answer = Value("");
  EXPECT_EQ(EH::post_api("Demo", "refused", args, result), Value(""));
  custom_answer = Value("yes");
  EXPECT_EQ(EH::post_api("Demo", "refused", args, result), Value("yes"));
}

TEST_F(EventHandlerTest, LegacyEvents) {
  give_messages({{"legacy", {1, "from hook"}}});
  Value seen;
  Hooks::register_module_function(kHookModule, "args", [&](Tavrin::Map&, const Value& data) {
    seen = data;
    return std::pair<Value, Value>(Value(1), Value("from hook"));
  });
  TT::write_file(Hooks::registration_file(EH::CATEGORY, "Api1::Email::addpop"),
                 "- {hook: 'Test::EventHooks::args', exectype: module, stage: pre}\n");

  // Switched off: nothing runs.
  auto off = EH::pre_event(1, "pre", std::string("Email"), "addpop", Value(List{Value("a")}), Value());
  EXPECT_EQ(off.ran, 0);
  EXPECT_EQ(off.result, Value(1));
  EXPECT_FALSE(off.messages);

  install_custom_handler();
  EH::EventHandler_init();
  const Value cfg(List{Value("a"), Value("b")});
  auto got = EH::event(1, "pre", std::string("Email"), "addpop", cfg, Value("d"));
  EXPECT_EQ(got.ran, 1);
  EXPECT_EQ(got.result, Value(1));
  ASSERT_TRUE(got.messages);
  EXPECT_EQ(*got.messages, (List{Value("from hook")}));
  ASSERT_EQ(custom_calls.size(), 1u);
  EXPECT_EQ(custom_calls[0].module, "email");
  EXPECT_EQ(custom_calls[0].arguments, Value(Map{{"param0", Value("a")}, {"param1", Value("b")}}));
  EXPECT_EQ(custom_calls[0].data, Value("d"));
  EXPECT_EQ(seen.as_map()["args"], cfg);  // hooks get the arguments as given

  // A refusing custom handler keeps the hooks from running.
  custom_answer = Value(0);
  auto refused = EH::post_event(1, "pre", std::string("Email"), "addpop", cfg, Value());
  EXPECT_EQ(refused.ran, 1);
  EXPECT_EQ(refused.result, Value(0));
  EXPECT_FALSE(refused.messages);
}

// The legacy executor's default hooks are the handler's legacy events.
TEST_F(EventHandlerTest, LegacyExecutorHooksReachTheHandler) {
  give_messages({{"no", {0, "legacy refusal"}}});
  register_hooks("Api2::Email::addpop", {{"no", "pre"}});
  const auto exec = Tavrin::Api2::Exec::default_services();
  auto off = exec.pre_event(2, "pre", "Email", "addpop", Map{}, Value());
  EXPECT_FALSE(off.ran);
  EH::EventHandler_init();
  auto got = exec.pre_event(2, "pre", "Email", "addpop", Map{{"a", Value(1)}}, Value());
  EXPECT_TRUE(got.ran);
  EXPECT_FALSE(got.result);
  EXPECT_EQ(got.messages, (List{Value("legacy refusal")}));
  EXPECT_TRUE(exec.post_event(2, "post", "Email", "addpop", Map{}, Value()).result);
}

TEST_F(EventHandlerTest, LegacyEventsWarnAboutStoredModuleErrors) {
  Tavrin::TNERROR.set("email", Value("quota exceeded"));
  Tavrin::TNERROR.set("", Value("empty name error"));
  Tavrin::TNERROR.set(
      "lang", Value("The module Tavrin::Locale::Xx (Tavrin/Locale/Xx.pm) is not part of this program."));
  EH::_event(2, "pre", std::string("Email"), "addpop", Value(), Value());
  EH::_event(2, "pre", std::nullopt, "x", Value(), Value());
  EH::_event(2, "pre", std::string("Lang"), "x", Value(), Value());
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("Email::addpop: quota exceeded"));
  EXPECT_THAT(log, Not(HasSubstr("empty name error")));
  EXPECT_THAT(log, Not(HasSubstr("Locale::Xx")));
}

TEST_F(EventHandlerTest, PositionalArguments) {
  const Value m(Map{{"k", Value("v")}});
  EXPECT_EQ(EH::_cahashref({Value("a"), Value("b"), Value("c")}),
            Value(Map{{"param0", Value("a")}, {"param1", Value("b")}, {"param2", Value("c")}}));
  EXPECT_EQ(EH::_cahashref({m, Value("x")}).map_ptr(), m.map_ptr());
  EXPECT_EQ(EH::_cahashref({}), Value(Map{}));
  EXPECT_EQ(EH::_get_cfgref_arg(1, Value(List{m})).map_ptr(), m.map_ptr());
  EXPECT_EQ(EH::_get_cfgref_arg(2, Value(List{Value("a")})), Value(List{Value("a")}));
  EXPECT_EQ(EH::_get_cfgref_arg(1, Value("a")), Value("a"));
}

// The call frame runs the handler once it is switched on: a refusing pre-stage hook keeps the
// function from running and its error reaches the caller.
TEST_F(EventHandlerTest, CallFrameRunsTheHandlersHooks) {
  namespace A = Tavrin::API;
  int calls = 0;
  A::Registry::add("HookDemo", [&calls] {
    A::Module m;
    m.functions["go"] = [&calls](Args&, Result& r) {
      ++calls;
      r.data(Value("ran"));
      return Value(1);
    };
    return m;
  });
  Tavrin::Local checks(A::Account::checks);
  A::Account::checks.user = [] { return std::string("alice"); };
  A::Account::checks.load_current_user = [](const std::string&) { return Map{}; };
  A::Account::checks.is_demo = [](const std::string&) { return false; };
  A::Account::checks.has_feature = [](const std::string&, const std::string&) { return true; };

  give_messages({{"no", {0, "ERROR: not today"}}, {"note", {1, "INFO: noted"}}});
  register_hooks("Api3::HookDemo::go", {{"no", "pre"}});
  EXPECT_EQ(A::execute("HookDemo", "go")->status(), 1);  // handler not switched on yet
  EXPECT_EQ(calls, 1);

  EH::EventHandler_init();
  auto refused = A::execute("HookDemo", "go");
  EXPECT_EQ(refused->status(), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_THAT(refused->errors_as_string(), HasSubstr("not today"));

  Tavrin::reset_process_state();  // forget the cached registrations
  EH::EventHandler_init();
  register_hooks("Api3::HookDemo::go", {{"note", "post"}});
  auto fine = A::execute("HookDemo", "go");
  EXPECT_EQ(fine->status(), 1);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(fine->messages(), Value(List{Value("noted")}));
  A::Registry::remove("HookDemo");
}

}  // namespace
