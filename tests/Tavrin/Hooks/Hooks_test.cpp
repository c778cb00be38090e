#include "Tavrin/Hooks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "Tavrin/AdminBin/Call.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Tavrin.hpp"
#include "tests/support/Fixture.hpp"
#include "tests/support/Watchdog.hpp"

using Tavrin::List;
using Tavrin::Map;
using Tavrin::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace Hooks = Tavrin::Hooks;
namespace TT = Tavrin::Test;

namespace {

constexpr const char* kCategory = "Tavrin";
constexpr const char* kEvent = "Api3::Demo::run";

class HooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tavrin::reset_process_state();
    TT::make_dirs(root.path("/usr/local/tavrin/logs"));
    TT::make_dirs(scripts());
    Tavrin::LoadModule::register_module("Test::HookMod", {.load = [] {}});
  }
  void TearDown() override {
    Hooks::unregister_module_functions("Test::HookMod");
    Tavrin::LoadModule::unregister_module("Test::HookMod");
    Tavrin::reset_process_state();
  }

  std::string scripts() const { return root.path("/scripts"); }
  // A shell script in the scripts folder; returns its path.
  std::string script(const std::string& name, const std::string& body) const {
    const std::string path = scripts() + "/" + name;
    TT::write_file(path, "#!/bin/sh\n" + body, 0755);
    return path;
  }
  // The registration file of (category, event), with the given YAML.
  void registrations(const std::string& yaml, const std::string& event = kEvent,
                     const std::string& category = kCategory) const {
    TT::write_file(Hooks::registration_file(category, event), yaml, 0644);
  }
  std::string log_text() const {
    struct stat st {};
    if (::stat(Tavrin::Logger::std_log_file().c_str(), &st) != 0) return {};
    return TT::read_file(Tavrin::Logger::std_log_file());
  }
  std::string file(const std::string& name) const {
    struct stat st {};
    const std::string path = scripts() + "/" + name;
    return ::stat(path.c_str(), &st) == 0 ? TT::read_file(path) : std::string();
  }
  Map context(const std::string& stage = "pre") const {
    return Map{{"category", Value(kCategory)}, {"event", Value(kEvent)}, {"stage", Value(stage)}};
  }

  TT::FixtureRoot root;
  Tavrin::Local<Tavrin::Logger::Settings> logger_{Tavrin::Logger::settings, Tavrin::Logger::Settings{}};
  Tavrin::Local<Hooks::Settings> settings_{Hooks::settings};
};

TEST_F(HooksTest, OnlyValidNamesAndUsableRegistrationFilesGiveHooks) {
  const std::string good = "- hook: /bin/true\n  exectype: script\n  stage: pre\n";
  registrations(good);
  registrations(good, "small");
  TT::write_file(Hooks::registration_file(kCategory, "small"), "- a:\n", 0644);  // 5 bytes
  registrations(good, "open");
  ::chmod(Hooks::registration_file(kCategory, "open").c_str(), 0666);
  ASSERT_EQ(::symlink(Hooks::registration_file(kCategory, kEvent).c_str(),
                      Hooks::registration_file(kCategory, "link").c_str()),
            0);
  registrations(good, "0");
  registrations(good, kEvent, "0");

  struct Case {
    Value category, event;
    std::size_t hooks;
  } cases[] = {
      {Value(kCategory), Value(kEvent), 1},    {Value(kCategory), Value("small"), 0},
      {Value(kCategory), Value("open"), 0},    {Value(kCategory), Value("link"), 0},
      {Value(kCategory), Value("0"), 0},       {Value("0"), Value(kEvent), 0},
      {Value(kCategory), Value("missing"), 0}, {Value(kCategory), Value("../Tavrin/x"), 0},
      {Value(".."), Value("data"), 0},         {Value(), Value(kEvent), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Hooks::load_hooks_for(c.category, c.event).size(), c.hooks)
        << to_text(c.category) << " / " << to_text(c.event);
  EXPECT_EQ(Hooks::is_name_invalid("Api3::Fileman::list_files"), 0u);
  EXPECT_EQ(Hooks::is_name_invalid("a b/c.d"), 3u);
}

TEST_F(HooksTest, LoadedListsAreCachedCopiesAndFilterById) {
  registrations(
      "- {id: a, hook: x, stage: pre}\n- {id: 7, hook: y, stage: pre}\n- {hook: z, stage: pre}\n- plain\n");
  auto ids = [](const List& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.is_map() ? to_text(r.as_map()["hook"]) : to_text(r));
    return out;
  };
  struct Case {
    std::optional<List> filter;
    std::vector<std::string> hooks;
  } cases[] = {
      {std::nullopt, {"x", "y", "z", "plain"}},
      {List{Value("a")}, {"x"}},
      {List{Value(7), Value("a")}, {"x", "y"}},
      {List{Value("")}, {"z", "plain"}},
      {List{Value()}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ids(Hooks::load_hooks_for(Value(kCategory), Value(kEvent), {c.filter})), c.hooks);

  // A caller changing its copy changes nothing; an edited file is not read again.
  auto first = Hooks::load_hooks_for(Value(kCategory), Value(kEvent));
  first[0].as_map()["hook"] = Value("changed");
  registrations("- {hook: new, stage: pre}\n");
  EXPECT_EQ(ids(Hooks::load_hooks_for(Value(kCategory), Value(kEvent)))[0], "x");

  // Data that is not a list gives no hooks, and is read again next time.
  registrations("just: a map\n", "other");
  EXPECT_TRUE(Hooks::load_hooks_for(Value(kCategory), Value("other")).empty());
  registrations("- {hook: late, stage: pre}\n", "other");
  EXPECT_EQ(Hooks::load_hooks_for(Value(kCategory), Value("other")).size(), 1u);
}

TEST_F(HooksTest, MalformedRegistrationsAreLoggedAndGiveNoHooks) {
  registrations("- [unclosed\n  : : :\n");
  EXPECT_TRUE(Hooks::load_hooks_for(Value(kCategory), Value(kEvent)).empty());
  EXPECT_THAT(log_text(), HasSubstr("are not a list of hooks"));
}

TEST_F(HooksTest, CategoryTestLooksForOneRegistrationFileOfData) {
  EXPECT_FALSE(Hooks::hooks_exist_for_category(Value(kCategory)));
  TT::write_file(Hooks::registration_file(kCategory, "tiny"), "- a\n");
  TT::write_file(Hooks::category_dir(kCategory) + "/.hidden.yaml", "- hook: x\n");
  TT::write_file(Hooks::category_dir(kCategory) + "/notes.txt", "- hook: x\n");
  EXPECT_FALSE(Hooks::hooks_exist_for_category(Value(kCategory)));
  registrations("- hook: x\n");
  EXPECT_TRUE(Hooks::hooks_exist_for_category(Value(kCategory)));
  EXPECT_FALSE(Hooks::hooks_exist_for_category(Value("bad/name")));
  EXPECT_FALSE(Hooks::hooks_exist_for_category(Value("")));

  // A category that was loaded counts even when its folder is gone.
  Hooks::load_hooks_for(Value("Other"), Value("e"));
  EXPECT_FALSE(Hooks::hooks_exist_for_category(Value("Other")));
  registrations("- hook: x\n", "e", "Other");
  Hooks::load_hooks_for(Value("Other"), Value("e"));
  ::unlink(Hooks::registration_file("Other", "e").c_str());
  EXPECT_TRUE(Hooks::hooks_exist_for_category(Value("Other")));
}

TEST_F(HooksTest, ScandirFiltersAndStopsAtTheFirst) {
  for (const char* n : {"a1", "b2", "a3", ".a4"}) TT::write_file(scripts() + "/" + n, "x");
  auto starts_a = [](const std::string& n) { return n[0] == 'a'; };
  auto all = Hooks::scandir({.dir = scripts(), .wanted = starts_a});
  std::sort(all.begin(), all.end());
  EXPECT_THAT(all, ElementsAre("a1", "a3"));
  EXPECT_EQ(Hooks::scandir({.dir = scripts(), .first = true, .wanted = starts_a}).size(), 1u);
  EXPECT_TRUE(Hooks::scandir({.dir = scripts() + "/a1"}).empty());
  EXPECT_TRUE(Hooks::scandir({}).empty());
}

TEST_F(HooksTest, ScriptGetsTheInputObjectOnStandardInputAndArguments) {
  const auto prog =
      script("dump.sh", "cat > " + scripts() + "/input.json\necho \"$@\" > " + scripts() + "/args\necho 1\n");
  registrations("- hook: " + prog + " one two\n  exectype: script\n  stage: pre\n  id: h1\n");
  Tavrin::Local user(Tavrin::user, std::optional<std::string>("alice"));
  Map ctx = context();
  const Value data(Map{{"args", Value::map({{"name", Value("x")}})}, {"bad\nkey", Value(1)}});
  auto got = Hooks::hook(ctx, data);
  EXPECT_EQ(got.status, 1);
  EXPECT_TRUE(got.messages.empty());
  EXPECT_EQ(file("args"), "one two\n");
  const Value input = Tavrin::JSON::Load(file("input.json"));
  ASSERT_TRUE(input.is_map());
  EXPECT_EQ(to_text(input.as_map()["hook"]["id"]), "h1");
  EXPECT_EQ(to_text(input.as_map()["context"]["event"]), kEvent);
  EXPECT_EQ(to_text(input.as_map()["context"]["point"]), "hook");
  EXPECT_EQ(to_text(input.as_map()["data"]["args"]["name"]), "x");
  EXPECT_EQ(input.as_map()["data"].find("bad\nkey"), nullptr);
  EXPECT_TRUE(data.as_map().contains("bad\nkey"));  // the caller's data is untouched
  EXPECT_EQ(to_text(ctx["point"]), "hook");
}

TEST_F(HooksTest, ScriptOutputGrammar) {
  const auto prog = script("out.sh", "cat \"$1\"\n");
  const Map hook{{"hook", Value(prog + " " + scripts() + "/output")}, {"exectype", Value("script")}};
  struct Case {
    std::string output;
    std::string point;
    Value result, message;
    bool odd;  // logs the unexpected-result lines
    bool raises;
  } cases[] = {
      {"", "hook", Value(1), Value(), false, false},
      {"0", "hook", Value("0"), Value(), false, false},
      {"1", "check", Value("1"), Value(), false, false},
      {"1\n", "hook", Value("1"), Value(), false, false},
      {"0 It went  wrong \n", "hook", Value("0"), Value("It went  wrong \n"), false, false},
      {"  \n ", "hook", Value(""), Value(), true, false},
      {"maybe so", "hook", Value("maybe"), Value("so"), true, false},
      {"BAILOUT stop now", "hook", Value(), Value(), false, true},
      {"BAILOUT stop now", "rollback", Value(1), Value("stop now"), false, false},
  };
  for (const auto& c : cases) {
    TT::write_file(scripts() + "/output", c.output);
    Map ctx = context();
    Map h = hook;
    h.set(c.point, h["hook"]);
    const std::string before = log_text();
    if (c.raises) {
      try {
        Hooks::_exec_script(c.point, h, ctx, Value());
        ADD_FAILURE() << "no bail-out for " << c.output;
      } catch (const std::exception& e) {
        EXPECT_THAT(Tavrin::get_string(e), HasSubstr("BAILOUT"));
        EXPECT_THAT(Tavrin::get_string(e), HasSubstr("stop now"));
      }
      continue;
    }
    auto [result, message] = Hooks::_exec_script(c.point, h, ctx, Value());
    EXPECT_EQ(result, c.result) << "[" << c.output << "]";
    EXPECT_EQ(message, c.message) << "[" << c.output << "]";
    EXPECT_EQ(log_text().substr(before.size()).find("unexpected result") != std::string::npos, c.odd)
        << "[" << c.output << "]";
  }
}

TEST_F(HooksTest, ScriptFailuresAndStandardErrorAreLogged) {
  const auto prog = script("err.sh", "echo oops >&2\nexit 3\n");
  Map ctx = context();
  auto [result, message] = Hooks::_exec_script("hook", Map{{"hook", Value(prog)}}, ctx, Value());
  EXPECT_EQ(result, Value(1));
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("oops"));
  EXPECT_THAT(log, HasSubstr("failed"));
  // An unknown point runs nothing.
  EXPECT_EQ(Hooks::_exec_script("later", Map{{"hook", Value(prog)}}, ctx, Value()).first, Value(0));
}

// Hook data larger than a pipe, to a script that writes more than a pipe holds before it reads.
TEST_F(HooksTest, LargeDataAndOutputDoNotBlockTheRun) {
  const auto prog = script(
      "first.sh", "printf '0 '\nhead -c 300000 /dev/zero | tr '\\0' m\ncat > " + scripts() + "/input.json\n");
  registrations("- hook: " + prog + "\n  exectype: script\n  stage: pre\n");
  const std::string blob(std::size_t{256} * 1024, 'd');
  const int rc = TT::under_watchdog([&] {
    Map ctx = context();
    auto got = Hooks::hook(ctx, Value(Map{{"blob", Value(blob)}}));
    if (got.status != 1 || got.messages.size() != 1 || to_text(got.messages[0]) != std::string(300000, 'm'))
      return 1;
    const Value input = Tavrin::JSON::Load(file("input.json"));
    return input.is_map() && to_text(input.as_map()["data"]["blob"]) == blob ? 0 : 2;
  });
  EXPECT_EQ(rc, 0) << (rc == TT::kHung ? "the hook hung" : "wrong result or input");
}

TEST_F(HooksTest, AHugeOutputLeavesABoundedLog) {
  const auto prog = script("huge.sh",
                           "head -c 50000000 /dev/zero | tr '\\0' x\n"
                           "head -c 50000000 /dev/zero | tr '\\0' e >&2\n");
  Map ctx = context();
  const std::size_t before = log_text().size();
  auto [result, message] = Hooks::_exec_script("hook", Map{{"hook", Value(prog)}}, ctx, Value());
  const std::string added = log_text().substr(before);
  EXPECT_LT(added.size(), std::size_t{1} << 20);
  EXPECT_THAT(added, HasSubstr("unexpected result"));
  EXPECT_THAT(added, HasSubstr("eeee"));
  EXPECT_EQ(to_text(result).substr(0, 4), "xxxx");
}

TEST_F(HooksTest, RunIfExistsWrapperWithAMissingFileSucceedsWithoutRunning) {
  int runs = 0;
  Hooks::settings.run = [&](const std::string&, const std::string&, const std::vector<std::string>&) {
    ++runs;
    return Map{{"stdout", Value("0")}, {"message", Value("Executed")}};
  };
  Map ctx = context();
  const std::string wrapper = root.path(std::string(Hooks::RUN_IF_EXISTS));
  EXPECT_EQ(
      Hooks::_exec_script("hook", Map{{"hook", Value(wrapper + " " + scripts() + "/none")}}, ctx, Value())
          .first,
      Value(1));
  EXPECT_EQ(runs, 0);
  TT::write_file(scripts() + "/there", "x");
  EXPECT_EQ(
      Hooks::_exec_script("hook", Map{{"hook", Value(wrapper + " " + scripts() + "/there")}}, ctx, Value())
          .first,
      Value("0"));
  EXPECT_EQ(runs, 1);
}

TEST_F(HooksTest, PrivilegedScriptHooksNeedTheContextsPermission) {
  Hooks::settings.real_uid = [] { return uid_t{1000}; };
  std::string asked;
  Value sent;
  Hooks::settings.adminstor = [&](std::string_view bin, std::string_view name, const Value& input) {
    asked = std::string(bin) + " " + std::string(name);
    sent = input;
    return std::string(R"({"stdout":"0 refused by root","stderr":"","message":"Executed"})");
  };
  const Map hook{{"hook", Value("/bin/echo 1")}, {"exectype", Value("script")}, {"escalateprivs", Value(1)}};
  Map ctx = context();
  auto [result, message] = Hooks::_exec_script("hook", hook, ctx, Value("d"));
  EXPECT_EQ(result, Value(0));
  EXPECT_THAT(to_text(message), HasSubstr("does not allow raising privileges"));
  EXPECT_TRUE(asked.empty());

  ctx.set("escalateprivs", Value(1));
  std::tie(result, message) = Hooks::_exec_script("hook", hook, ctx, Value("d"));
  EXPECT_EQ(asked, std::string(Hooks::ADMIN_BIN) + " Tavrin::" + kEvent);
  EXPECT_EQ(to_text(sent.as_map()["data"]), "d");
  EXPECT_EQ(result, Value("0"));
  EXPECT_EQ(message, Value("refused by root"));

  // With no privileged service the call fails closed with an error; a service's answer is
  // handed back as JSON.
  Hooks::settings.adminstor = Hooks::default_settings().adminstor;
  EXPECT_THROW(Hooks::_exec_script("hook", hook, ctx, Value()), std::exception);
  {
    Tavrin::Local call(Tavrin::AdminBin::Call::settings);
    Tavrin::AdminBin::Call::settings.handler = [](std::string_view bin, std::string_view, std::string_view,
                                                  const List& args) -> std::optional<Value> {
      if (bin != Hooks::ADMIN_BIN || args.size() != 1 || !args[0].is_map()) return std::nullopt;
      return Value(Map{{"stdout", Value("1 done")}, {"message", Value("Executed")}});
    };
    EXPECT_EQ(Hooks::_exec_script("hook", hook, ctx, Value()), std::make_pair(Value("1"), Value("done")));
  }
  Hooks::settings.adminstor = [](std::string_view, std::string_view, const Value&) {
    return std::string("no json");
  };
  try {
    Hooks::_exec_script("hook", hook, ctx, Value());
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_THAT(Tavrin::get_string(e), HasSubstr("no json"));
  }
}

TEST_F(HooksTest, BlockingFailureRollsBackWhatRanInOrder) {
  const std::string log = scripts() + "/trail";
  const auto note = script("note.sh", "echo \"$1\" >> " + log + "\necho \"$2\"\n");
  registrations("- {hook: " + note + " A 1, rollback: " + note + " undoA 1, exectype: script, stage: pre}\n" +
                "- {hook: " + note + " skip 1, exectype: script, stage: post}\n" + "- {hook: " + note +
                " off 1, exectype: script, stage: pre, disabled: 1}\n" + "- {hook: " + note +
                " nocheck 0, check: " + note +
                " check 0, exectype: script, stage: pre, "
                "blocking: 1}\n" +
                "- {hook: " + note + " B 1, rollback: " + note + " undoB 0, exectype: script, stage: pre}\n" +
                "- {hook: " + note + " C 0, rollback: " + note +
                " undoC 1, exectype: script, stage: pre, "
                "blocking: 1}\n" +
                "- {hook: " + note + " D 1, exectype: script, stage: pre}\n");
  Map ctx = context();
  auto got = Hooks::hook(ctx, Value());
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(file("trail"), "A\ncheck\nB\nC\nundoA\nundoB\n");
  EXPECT_EQ(to_text(ctx["point"]), "rollback");
  EXPECT_THAT(log_text(), HasSubstr("Rollback failed"));

  // A context that blocks makes every failing hook stop the run.
  ::unlink(log.c_str());
  registrations("- {hook: " + note + " E 0, exectype: script, stage: x}\n- {hook: " + note +
                    " F 1, exectype: script, stage: x}\n",
                "blocks");
  Map blocking{{"category", Value(kCategory)},
               {"event", Value("blocks")},
               {"stage", Value("x")},
               {"blocking", Value(1)}};
  EXPECT_EQ(Hooks::hook(blocking, Value()).status, 0);
  EXPECT_EQ(file("trail"), "E\n");
}

TEST_F(HooksTest, BailoutStopsOnlyBlockingRunsAndOtherErrorsBecomeMessages) {
  const auto out = script("say.sh", "echo \"$1\" >> " + scripts() + "/trail\nprintf '%s %s' \"$2\" \"$3\"\n");
  registrations("- {hook: " + out + " A BAILOUT first, exectype: script, stage: pre}\n" + "- {hook: " + out +
                " B 1 second, exectype: script, stage: pre}\n" + "- {hook: " + out +
                " C BAILOUT third, rollback: " + out +
                " undo 1 x, exectype: script, stage: pre, blocking: 1}\n" + "- {hook: " + out +
                " D 1 fourth, exectype: script, stage: pre}\n");
  Map ctx = context();
  auto got = Hooks::hook(ctx, Value());
  EXPECT_EQ(got.status, 0);
  ASSERT_EQ(got.messages.size(), 3u);
  EXPECT_THAT(to_text(got.messages[0]), HasSubstr("first"));
  EXPECT_EQ(got.messages[1], Value("second"));
  EXPECT_THAT(to_text(got.messages[2]), HasSubstr("third"));
  EXPECT_EQ(file("trail"), "A\nB\nC\n");  // B has no rollback, C's own is not run
  EXPECT_THAT(log_text(), HasSubstr("bailed out"));
}

TEST_F(HooksTest, ModuleHooksCallRegisteredFunctions) {
  Value seen_data;
  Hooks::register_module_function("Test::HookMod", "ok", [&](Map& ctx, const Value& data) {
    seen_data = data;
    data.as_map()["args"] = Value("changed by hook");
    return std::pair<Value, Value>(Value(1), Value(to_text(ctx["point"]) + " ok"));
  });
  Hooks::register_module_function(
      "Test::HookMod", "fails",
      [](Map&, const Value&) -> std::pair<Value, Value> { throw std::runtime_error("plain trouble"); });
  Hooks::register_module_function("Test::HookMod", "no", [](Map&, const Value&) {
    return std::pair<Value, Value>(Value(0), Value("said no"));
  });
  Hooks::register_module_function("Test::HookMod", "bail", [](Map&, const Value&) -> std::pair<Value, Value> {
    Tavrin::throw_raw("Generic", "BAILOUT from module");
  });
  struct Case {
    std::string action, point;
    Value result;
    bool raises;
  } cases[] = {
      {"Test::HookMod::ok", "hook", Value(1), false},
      {"Test::HookMod::fails", "hook", Value(1), false},
      {"Test::HookMod::no", "check", Value(0), false},
      {"Test::HookMod::missing", "hook", Value(1), false},
      {"No::Such::Module::f", "hook", Value(1), false},
      {"not a function", "hook", Value(1), false},
      {"Test::HookMod::bail", "hook", Value(), true},
      {"Test::HookMod::bail", "rollback", Value(1), false},
      {"Test::HookMod::ok", "elsewhere", Value(0), false},
  };
  for (const auto& c : cases) {
    Map ctx = context();
    Map h{{c.point, Value(c.action)}};
    if (c.raises) {
      EXPECT_THROW(Hooks::_exec_module(c.point, h, ctx, Value()), std::exception) << c.action;
      continue;
    }
    EXPECT_EQ(Hooks::_exec_module(c.point, h, ctx, Value()).first, c.result) << c.action << " at " << c.point;
  }
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("plain trouble"));
  EXPECT_THAT(log, HasSubstr("no function “missing”"));
  EXPECT_THAT(log, HasSubstr("could not be loaded"));

  // Through a run: the hook sees a copy of the data, never the caller's.
  registrations(
      "- {hook: 'Test::HookMod::ok', exectype: module, stage: pre}\n"
      "- {hook: 'Test::HookMod::no', exectype: module, stage: pre}\n"
      "- {hook: 'Test::HookMod::ok', exectype: other, stage: pre}\n");
  Map ctx = context();
  const Value data(Map{{"args", Value("mine")}});
  auto got = Hooks::hook(ctx, data);
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.messages, (List{Value("hook ok"), Value("said no")}));
  EXPECT_EQ(to_text(data.as_map()["args"]), "mine");
  EXPECT_THAT(log_text(), HasSubstr("unknown kind “other”"));
}

TEST_F(HooksTest, DebugLevelComesFromTheFlagFileAndWritesTheActions) {
  TT::write_file(Tavrin::Debug::hooks_debug_file(), "xx");
  registrations("- {hook: /bin/true, exectype: script, stage: pre, id: dbg, weight: 5}\n");
  Map ctx = context();
  Hooks::hook(ctx, Value(Map{{"k", Value("secretless")}}));
  EXPECT_EQ(Hooks::debug_level(), 2);
  std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("Hook weight:"));
  EXPECT_THAT(log, HasSubstr("secretless"));
  EXPECT_THAT(log, HasSubstr("wrote nothing"));

  EXPECT_EQ(Hooks::set_debug(3), 3);
  Map post = context("post");
  Hooks::hook(post, Value());
  EXPECT_THAT(log_text(),
              HasSubstr("No hooks for “Tavrin::" + std::string(kEvent) + "” at the stage “post”"));
  Hooks::set_debug(0);
  log = log_text();
  Hooks::hook(ctx, Value());
  EXPECT_EQ(log_text(), log);
}

TEST_F(HooksTest, HaltedMessage) {
  const std::string lead = Hooks::hook_halted_msg(Value());
  struct Case {
    Value info, messages;
    std::string tail;
  } cases[] = {
      {Value(Map{{"category", Value("C")}, {"event", Value("E")}, {"stage", Value("")}}),
       Value(List{Value("m1"), Value("m2")}), " Category: C. Event: E. m1\nm2"},
      {Value(List{Value("only")}), Value(), " only"},
      {Value("text"), Value(), " text"},
      {Value(Map{}), Value(List{}), ""},
      {Value("0"), Value(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Hooks::hook_halted_msg(c.info, c.messages), lead + c.tail);
}

}  // namespace
