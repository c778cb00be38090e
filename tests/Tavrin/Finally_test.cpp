/*
 * Checks a scope guard that runs its list of actions when it is destroyed, whether the scope ends
 * normally or by an exception. An action that throws is reported as a warning, skip() empties the
 * list, and a guard copied into a child by fork does nothing there.
 */
#include "Tavrin/Finally.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "tests/support/Fixture.hpp"

using Tavrin::Finally;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

TEST(Finally, RunsAtScopeEndAlsoWhenAnExceptionUnwinds) {
  std::vector<int> ran;
  {
    Finally g([&] { ran.push_back(1); });
    g.add([&] { ran.push_back(2); });
  }
  // Actions run in the order they were added, not in reverse as destructors do.
  EXPECT_THAT(ran, ElementsAre(1, 2));
  try {
    Finally g([&] { ran.push_back(3); });
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  EXPECT_THAT(ran, ElementsAre(1, 2, 3));
}

TEST(Finally, AFailedActionBecomesOneWarningAndTheOthersStillRun) {
  std::vector<std::string> warnings;
  // Declared outside the inner scope, so the sink is still in place when the guard's end produces
  // the warning.
  Tavrin::Local sink(
      Tavrin::Logger::settings.warning_sink,
      std::function<void(std::string_view)>([&](std::string_view w) { warnings.emplace_back(w); }));
  std::vector<int> ran;
  {
    // The empty third action is passed over silently, which is why exactly one warning is
    // expected.
    Finally g{[&] { ran.push_back(1); }, [&] { throw std::runtime_error("second failed"); },
              Finally::Action(), [&] { ran.push_back(3); }};
  }
  EXPECT_THAT(ran, ElementsAre(1, 3));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("second failed"));
}

TEST(Finally, SkipDropsTheActions) {
  int ran = 0;
  {
    Finally g{[&] { ++ran; }, [&] { ++ran; }};
    EXPECT_TRUE(g.armed());
    // The actions are handed to the caller, and destroying them does not run them.
    auto dropped = g.skip();
    EXPECT_EQ(dropped.size(), 2u);
    EXPECT_FALSE(g.armed());
  }
  EXPECT_EQ(ran, 0);
}

TEST(Finally, AGuardInheritedByAForkedChildDoesNothingThere) {
  Tavrin::Test::TempDir dir;
  const std::string marks = dir / "marks";
  // Each run appends its process id, so the file shows which process ran an action.
  auto mark = [marks] {
    FILE* f = std::fopen(marks.c_str(), "a");
    std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
    std::fclose(f);
  };
  // Held by pointer so that each process can destroy its copy at a chosen moment.
  auto* inherited = new Finally(mark);
  pid_t pid = ::fork();
  if (pid == 0) {
    { Finally own(mark); }  // a guard of the child's own runs there
    delete inherited;       // the inherited copy does not
    // Leaves without unwinding or exit handlers, so the child never carries on with the test
    // program.
    _exit(0);
  }
  // Waiting before the parent's delete fixes the line order: child first, parent second.
  int st = 0;
  ::waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  ASSERT_EQ(WEXITSTATUS(st), 0);
  delete inherited;  // runs in the parent
  const std::string text = Tavrin::Test::read_file(marks);
  // One line from the child's own guard, one from the parent's.
  std::vector<std::string> lines;
  for (std::size_t pos = 0, nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
    lines.push_back(text.substr(pos, nl - pos));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0], std::to_string(::getpid()));
  EXPECT_EQ(lines[1], std::to_string(::getpid()));
}

}  // namespace
