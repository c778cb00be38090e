/*
 * Tests phrase objects that keep a phrase with its arguments and render it localized or in
 * English. The fixture installs a renderer that puts L: or E: in front, so each expected text
 * shows which form was asked for. JSON output normally holds the rendered text; while a freeze
 * guard lives it holds a list of class name, phrase and arguments instead. is_frozen recognises
 * such a list and thaw builds an object from it, which lets a phrase cross a process boundary and
 * be rendered on the other side.
 */
#include "Tavrin/LocaleString.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin {
namespace {

using Renderer = std::function<std::string(std::string_view, const List&, bool)>;

// renderer_ is built before SetUp and destroyed after TearDown, so the replacement is already in
// place when the state is reset, and the reset must leave it there for the L: and E: checks to
// hold.
class LocaleStringTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
  void TearDown() override { reset_process_state(); }
  // A renderer that shows which form was asked for.
  Local<Renderer> renderer_{LocaleString::settings.renderer,
                            Renderer([](std::string_view phrase, const List& args, bool localize) {
                              return std::string(localize ? "L:" : "E:") + Exception::fill_in(phrase, args);
                            })};
};

TEST_F(LocaleStringTest, CreateTranslateClone) {
  auto s = LocaleString::create("Got [_1] of [_2].", {1, 2});
  EXPECT_EQ(s->to_string(), "L:Got 1 of 2.");
  EXPECT_EQ(s->to_en_string(), "E:Got 1 of 2.");
  // The phrase comes first and the class name is absent, unlike in the frozen form.
  EXPECT_EQ(s->to_list(), (List{Value("Got [_1] of [_2]."), Value(1), Value(2)}));
  // "0" is a valid phrase; only the empty one is refused, so the check must not treat "0" as
  // false.
  EXPECT_NO_THROW(LocaleString::create("0"));
  EXPECT_THROW(LocaleString::create(""), Exception);

  LocaleString::register_class("Tavrin::LocaleString::Sub");
  auto sub = LocaleString::create("[_1]", {"a"}, "Tavrin::LocaleString::Sub");
  // The clone keeps the class and the phrase, while the new arguments replace the old list as a
  // whole.
  auto clone = sub->clone_with_args({"b"});
  EXPECT_EQ(clone->class_name(), "Tavrin::LocaleString::Sub");
  EXPECT_EQ(clone->to_list(), (List{Value("[_1]"), Value("b")}));
}

TEST_F(LocaleStringTest, WithoutRendererTheArgumentsAreFilledIn) {
  // Both renderer settings are emptied, so neither can supply the text and only the plain filling
  // in of [_1] is left.
  Local<Renderer> none(LocaleString::settings.renderer, Renderer());
  Local<Renderer> none2(Exception::settings.renderer, Renderer());
  EXPECT_EQ(LocaleString::create("[_1] files", {3})->to_string(), "3 files");
}

TEST_F(LocaleStringTest, FreezeGuardsNest) {
  // The phrase uses only the first argument. The rendered text drops the 2, but the frozen form
  // must keep it.
  auto s = LocaleString::create("P [_1]", {1, 2});
  const std::string frozen = "[\"Tavrin::LocaleString\",\"P [_1]\",1,2]";
  EXPECT_EQ(JSON::Dump(Value(ObjectPtr(s))), "\"L:P 1\"");
  {
    auto outer = LocaleString::set_json_to_freeze();
    // The object sits inside a list here, so the frozen form has to reach nested values as well.
    EXPECT_EQ(JSON::Dump(Value(List{Value(ObjectPtr(s))})), "[" + frozen + "]");
    { auto inner = LocaleString::set_json_to_freeze(); }
    // The inner guard has ended; the outer one still holds the frozen form.
    EXPECT_TRUE(LocaleString::json_frozen());
  }
  EXPECT_FALSE(LocaleString::json_frozen());
}

TEST_F(LocaleStringTest, FrozenThroughJsonInAChildProcess) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    // \xE9 on its own is not valid UTF-8; the byte has to come through JSON and the pipe
    // unchanged.
    auto s = LocaleString::create("Copied [_1] to “[_2]”.", {Value(3), Value("caf\xE9")});
    std::string json;
    {
      auto guard = LocaleString::set_json_to_freeze();
      json = JSON::Dump(Value(ObjectPtr(s)));
    }
    // The child leaves through _exit, so it never runs the rest of the test program; a short write
    // turns into exit status 1.
    ssize_t n = ::write(fds[1], json.data(), json.size());
    ::_exit(n == static_cast<ssize_t>(json.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  // Closing the parent's write end first lets read report the end once the child exits. Reading
  // comes before waitpid so that a child blocked on a full pipe could still finish.
  std::string json;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) json.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child's guard left this process's JSON mode alone.
  EXPECT_FALSE(LocaleString::json_frozen());

  Value frozen = JSON::Load(std::string_view(json));
  EXPECT_EQ(LocaleString::is_frozen(frozen), 1);
  auto back = LocaleString::thaw(frozen);
  EXPECT_EQ(back->phrase(), "Copied [_1] to “[_2]”.");
  EXPECT_EQ(back->args(), (List{Value(3), Value("caf\xE9")}));
  EXPECT_EQ(back->to_string(), "L:Copied 3 to “caf\xE9”.");
}

TEST_F(LocaleStringTest, IsFrozenAndThawErrors) {
  LocaleString::register_class("Tavrin::LocaleString::Sub");
  // A class name without a phrase is too short to count as frozen.
  EXPECT_EQ(LocaleString::is_frozen(Value(List{Value("Tavrin::LocaleString")})), 0);
  EXPECT_EQ(LocaleString::is_frozen(Value(List{Value("Other::Class"), Value("p")})), 0);
  // A registered subclass passes when no class is asked for, but the next check shows that the
  // base class does not pass for the subclass.
  EXPECT_EQ(LocaleString::is_frozen(Value(List{Value("Tavrin::LocaleString::Sub"), Value("p")})), 1);
  EXPECT_EQ(LocaleString::is_frozen(Value(List{Value("Tavrin::LocaleString"), Value("p")}),
                                    "Tavrin::LocaleString::Sub"),
            0);
  EXPECT_EQ(LocaleString::is_frozen(Value("x")), 0);
  // The frozen class name does not pick the class: the caller's class does.
  auto t = LocaleString::thaw(Value(List{Value("Other::Class"), Value("p"), Value(1)}),
                              "Tavrin::LocaleString::Sub");
  EXPECT_EQ(t->class_name(), "Tavrin::LocaleString::Sub");
  // is_frozen answers 0 for a value that is not a list, whereas thaw throws.
  EXPECT_THROW(LocaleString::thaw(Value("not a list")), Exception);
}

}  // namespace
}  // namespace Tavrin
