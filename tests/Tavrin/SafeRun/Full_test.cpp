/*
 * Runs shell scripts through Full::run and checks the returned map: the output texts and the
 * message. One test feeds input and drains output at the same time, the other writes more than the
 * run keeps.
 */
#include "Tavrin/SafeRun/Full.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Watchdog.hpp"

namespace Full = Tavrin::SafeRun::Full;
using Tavrin::Test::under_watchdog;

namespace {
Tavrin::Map sh(const std::string& script, std::string input) {
  return Full::run({.program = "/bin/sh", .stdin = std::move(input), .args = {"-c", script}});
}
}  // namespace

// More input than a pipe holds, to a program that writes more than a pipe holds before it reads
// (or never reads at all): the run ends with all that the program wrote.
TEST(SafeRunFull, InputIsFedWhileTheOutputIsDrained) {
  // At 262144 bytes the input is well over the 64 KiB that a Linux pipe holds by default. Writing
  // it all before reading would block both sides, as the program is itself stuck on its 300000
  // bytes of output.
  const std::string input(std::size_t{256} * 1024, 'i');
  const std::string first(300000, '\0');
  const struct Case {
    const char* script;
    std::string output;
  } cases[] = {
      {"head -c 300000 /dev/zero; cat", first + input},
      {"head -c 300000 /dev/zero", first},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // The run goes under a watchdog so that a deadlock ends as kHung; 1 means wrong output and 2 a
    // wrong message.
    const int rc = under_watchdog([&] {
      Tavrin::Map out = sh(c.script, input);
      if (to_text(out["stdout"]) != c.output) return 1;
      return to_text(out["message"]).rfind("Executed ", 0) == 0 ? 0 : 2;
    });
    EXPECT_EQ(rc, 0) << (rc == Tavrin::Test::kHung ? "the run hung" : "wrong output or message");
  }
}

TEST(SafeRunFull, KeepsABoundedPartOfEachOutput) {
  Tavrin::Map out =
      sh("head -c 3000000 /dev/zero | tr '\\0' o; head -c 3000000 /dev/zero | tr '\\0' e >&2", "");
  const std::pair<const char*, char> streams[] = {{"stdout", 'o'}, {"stderr", 'e'}};
  for (const auto& [name, byte] : streams) {
    const std::string text = to_text(out[name]);
    SCOPED_TRACE(name);
    // The 100 bytes leave room for the note about what was cut, which follows the kept part.
    ASSERT_LT(text.size(), Full::MAX_KEPT_OUTPUT + 100);
    EXPECT_EQ(text.substr(0, Full::MAX_KEPT_OUTPUT), std::string(Full::MAX_KEPT_OUTPUT, byte));
    EXPECT_NE(text.find(std::to_string(3000000 - Full::MAX_KEPT_OUTPUT) + " more bytes"), std::string::npos)
        << text.substr(Full::MAX_KEPT_OUTPUT);
  }
  EXPECT_EQ(to_text(out["message"]).rfind("Executed ", 0), 0u) << to_text(out["message"]);
}
