/*
 * Runs small real programs through the Simple runner, each test once with the spawn setting on and
 * once with it off, so both ways of starting a child face the same expectations except where a
 * test picks by GetParam(). A run answers in two places: the returned optional carries the
 * captured text, and Simple::state.CHILD_ERROR carries the wait status. That status is shared and
 * overwritten by later runs, so it has to be read right after the call it belongs to.
 */
#include "Tavrin/SafeRun/Simple.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "Tavrin/AccessIds/ReducedPrivileges.hpp"
#include "Tavrin/Env.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/SafeRun/Spawn.hpp"
#include "tests/Tavrin/SafeRun/Helpers.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

namespace Simple = Tavrin::SafeRun::Simple;

namespace {
class SafeRunSimple : public ::testing::TestWithParam<bool> {
 protected:
  // The override lasts as long as the fixture object, and gtest builds a new one for each test, so
  // one path's setting does not reach the next test.
  SafeRunSimple() : fast_(Tavrin::SafeRun::Spawn::settings.available, GetParam()) {}
  Tavrin::Local<bool> fast_;
};
INSTANTIATE_TEST_SUITE_P(Paths, SafeRunSimple, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Spawn" : "Fork"; });

// Writes to both streams and ends with a non-zero code, so a swapped stream or a lost status shows
// up at once.
const Simple::Command kBoth = {"/bin/sh", "-c", "echo out; echo err >&2; exit 4"};
}  // namespace

TEST_P(SafeRunSimple, FourWaysWithStandardError) {
  struct Case {
    Simple::Mode mode;
    const char* expect;
  };
  const Case cases[] = {
      {Simple::KEEP_STDERR, "out\n"},
      {Simple::MERGE_STDERR, "out\nerr\n"},
      {Simple::NULL_STDERR, "out\n"},
      {Simple::NULL_STDOUT, "err\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Has to start before the run: it redirects descriptor 2 of this process, and a child that
    // keeps its standard error writes to that same place.
    testing::internal::CaptureStderr();
    auto out = Simple::_call_saferun(kBoth, c.mode);
    std::string caller_err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, c.expect);
    // The raw wait status, with the exit code in the high byte: exit 4 gives 4 << 8 = 1024.
    EXPECT_EQ(Simple::state.CHILD_ERROR, 4 << 8);
    EXPECT_EQ(caller_err, c.mode == Simple::KEEP_STDERR ? "err\n" : "");
  }
  EXPECT_EQ(*Simple::saferunallerrors(kBoth), "out\nerr\n");
  EXPECT_EQ(*Simple::saferunnoerror(kBoth), "out\n");
  EXPECT_EQ(*Simple::saferunonlyerrors(kBoth), "err\n");
  EXPECT_EQ(*Simple::saferun_r({"/bin/echo", "a b"}), "a b\n");
  auto silent = Simple::saferun({"/bin/true"});
  // No output still means an engaged optional holding an empty string; an empty optional is kept
  // for a program that could not be started.
  ASSERT_TRUE(silent);
  EXPECT_EQ(*silent, "");
  EXPECT_EQ(Simple::state.CHILD_ERROR, 0);
}

TEST_P(SafeRunSimple, RefusalsAndProgramsThatCannotRun) {
  // A whole command line in a single string is refused with an exception; the same words as
  // separate elements are accepted.
  EXPECT_THROW(Simple::saferun({"/bin/echo a b"}), Tavrin::Exceptions::Generic);
  EXPECT_EQ(*Simple::saferun({"/bin/echo", "a", "b"}), "a b\n");

  Tavrin::Test::TempDir dir;
  Tavrin::Test::write_file(dir / "script", "#!/bin/sh\necho ran\n", 0644);
  // Cleared first, so the -1 below must have been set by this failed call.
  Simple::state.CHILD_ERROR = 0;
  // Mode 0644 has no execute bit, which stops even root from executing the script.
  EXPECT_FALSE(Simple::saferun({dir / "script"}));
  EXPECT_EQ(Simple::state.CHILD_ERROR, -1);
  // The same file with a trailing shell-looking part is checked up to that part.
  EXPECT_FALSE(Simple::saferun({dir / "script;rm", "x"}));
  EXPECT_EQ(Simple::state.CHILD_ERROR, -1);

  // Not found in PATH: the spawner's 127, or the forked child's errno.
  auto missing = Simple::saferun({"no-such-program-tavrin"});
  // A failed name lookup looks like a child that ran and ended with an error code, unlike the
  // script above, which gives no result at all.
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, "");
  EXPECT_EQ(Simple::state.CHILD_ERROR, (GetParam() ? 127 : 2) << 8);

  if (Tavrin::Test::can_drop_privileges()) {
    // While the guard is in force, a run raises instead of starting the program.
    Tavrin::AccessIds::ReducedPrivileges::Guard reduced(Tavrin::Test::kUnprivilegedUid,
                                                        Tavrin::Test::kUnprivilegedGid);
    EXPECT_THROW(Simple::saferun({"/bin/true"}), Tavrin::Exceptions::Generic);
  }
}

// A bare name is looked up only in the absolute folders of PATH; with none, both roads answer 127.
TEST_P(SafeRunSimple, ABareNameNeverRunsFromTheWorkingFolder) {
  namespace TT = Tavrin::Test;
  TT::TempDir dir;
  TT::write_file(dir / TT::kPlanted, "#!/bin/sh\necho planted\n", 0755);
  // An empty PATH element traditionally means the working folder, so "", "." and ":" would all
  // find the planted script if they were honoured. "/nonexistent:" does hold one absolute folder,
  // so the forked child really searches and reports ENOENT, while the spawner still says 127.
  const struct Case {
    const char* path;
    int status;
  } cases[] = {
      {nullptr, 127}, {"", 127}, {".", 127}, {":", 127}, {"/nonexistent:", GetParam() ? 127 : ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path ? "PATH=" + std::string(c.path) : "no PATH");
    TT::WorkingFolderAndPath here(dir.path(), c.path);
    auto out = Simple::saferun({TT::kPlanted});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "");
    EXPECT_EQ(Simple::state.CHILD_ERROR, c.status << 8);
  }
  // The counter-check: the same script runs once its folder stands in PATH as an absolute path, so
  // the empty results above come from the lookup rule and not from a broken script.
  TT::WorkingFolderAndPath here("/", ("/nonexistent:" + dir.path()).c_str());
  EXPECT_EQ(Simple::saferun({TT::kPlanted}).value_or("not run"), "planted\n");
}

TEST_P(SafeRunSimple, ChildGetsOnlyTheSafeEnvironmentAndNamedExtras) {
  const char* planted[][2] = {{"IFS", "x"},
                              {"BASH_ENV", "/tmp/evil"},
                              {"PHP_AUTH_PW", "hunter2"},
                              {"MYSQL_PWD", "s3cret"},
                              {"HTTP_X_CSRF_NONCE", "k1"},
                              {"HTTP_COOKIE", "s=1"},
                              {"TAVRIN_SIMPLE_TEST", "x"},
                              {"LANG", "C.UTF-8"}};
  for (auto& [name, value] : planted) ::setenv(name, value, 1);
  auto names_in = [](const std::string& env) {
    std::set<std::string> names;
    std::istringstream in(env);
    // The name ends at the first '=', so "LANG=C.UTF-8" gives "LANG"; a line without one is taken
    // whole.
    for (std::string line; std::getline(in, line);) names.insert(line.substr(0, line.find('=')));
    return names;
  };
  auto env = Simple::saferun({"/usr/bin/env"});
  ASSERT_TRUE(env);
  auto names = names_in(*env);
  for (const auto& n : names) EXPECT_TRUE(Tavrin::Env::is_safe_env_var(n)) << n << " is not on the safe list";
  // Without this, an empty environment would pass the loop above.
  EXPECT_TRUE(names.count("LANG"));

  // A caller names what its program needs; the shell-start names stay out even then.
  {
    // IFS is listed on purpose, to show that naming a variable is not enough to let it through.
    Tavrin::Local<std::vector<std::string>> keep(Simple::settings.keep_env, {"MYSQL_PWD", "IFS"});
    auto named = Simple::saferun({"/usr/bin/env"});
    ASSERT_TRUE(named);
    // The added newline lets the first line match too, and the one in the pattern keeps a longer
    // name ending in MYSQL_PWD from matching.
    EXPECT_NE(("\n" + *named).find("\nMYSQL_PWD=s3cret\n"), std::string::npos) << *named;
    EXPECT_FALSE(names_in(*named).count("IFS"));
    EXPECT_FALSE(names_in(*named).count("PHP_AUTH_PW"));
  }
  // The list of extras ended with its scope, so the password is held back again.
  EXPECT_FALSE(names_in(*Simple::saferun({"/usr/bin/env"})).count("MYSQL_PWD"));
  for (auto& [name, value] : planted) ::unsetenv(name);
}

TEST_P(SafeRunSimple, HundredRunsLeakNothing) {
  // A first run before counting, so descriptors opened once and then kept are not taken for a
  // leak.
  Simple::saferun({"/bin/true"});
  int before = Tavrin::Test::open_fd_count();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(Simple::saferunnoerror({"/bin/true"}));
  EXPECT_EQ(Tavrin::Test::open_fd_count(), before);
}
