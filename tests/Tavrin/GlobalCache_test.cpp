/*
 * Exercises the JSON caches under /var/tavrin/global_cache, which answer for stored data, file
 * contents and command output, with the real file or program as the fallback. Freshness is decided
 * by timestamps, so the tests write a source and a cache and then set their times explicitly. Once
 * read, a cache stays in memory until clearcache, which is why rewriting the JSON alone changes
 * nothing. Each test replaces the geteuid seam with uid 1201 before its first lookup.
 */
#include "Tavrin/GlobalCache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tavrin/CachedCommand/Utils.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/Fixture.hpp"

namespace GC = Tavrin::GlobalCache;
using Tavrin::Test::FixtureRoot;

namespace {

// Sets access and modification time to a whole second. A failed ASSERT_EQ returns only from this
// helper, so the calling test carries on with the failure recorded.
void set_mtime(const std::string& path, time_t sec) {
  timespec ts[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

// Process state is reset on both sides of a test, so that nothing loaded by one test answers in
// the next.
class GlobalCacheTest : public ::testing::Test {
 protected:
  FixtureRoot root;
  void SetUp() override {
    Tavrin::reset_process_state();
    root.add_account("fxglobal", 1201, 1201);
  }
  void TearDown() override { Tavrin::reset_process_state(); }
  std::string cache_path(const std::string& name) {
    return root.path("/var/tavrin/global_cache/" + name + ".json");
  }
};

}  // namespace

TEST_F(GlobalCacheTest, EntriesServeWhileNewerThanTheirSource) {
  Tavrin::Local euid(Tavrin::seams.geteuid, std::function<uid_t()>([] { return uid_t{1201}; }));
  root.write("/data/src.txt", "real content");
  // This lies well before the cache's time of now - 100. The file's change time is still current,
  // and the cached content is expected below all the same.
  set_mtime(root.path("/data/src.txt"), 1'700'000'000);
  const std::string echo = "/bin/echo";
  root.write(
      "/var/tavrin/global_cache/main.json",
      Tavrin::JSON::Dump(Tavrin::Value::map(
          {{"data", Tavrin::Value::map({{"k", Tavrin::Value("v")}})},
           {"file", Tavrin::Value::map({{root.path("/data/src.txt"), Tavrin::Value("cached content")}})},
           {"command", Tavrin::Value::map({{"/bin/echo real", Tavrin::Value("cached output\n")},
                                           {root.path("/bin/fresh"), Tavrin::Value("stale output\n")}})}})));
  root.write("/bin/fresh", "#!/bin/sh\necho fresh\n", 0755);
  // Read once, so that every age below is measured from the same second.
  const time_t now = Tavrin::now();
  set_mtime(cache_path("main"), now - 100);

  EXPECT_EQ(GC::get_cache_mtime("main"), static_cast<double>(now - 100));
  EXPECT_EQ(Tavrin::to_text(GC::data("main", "k")), "v");
  // The third argument is the oldest cache time the caller accepts: now - 100 is older than now,
  // so the entry counts as absent.
  EXPECT_TRUE(GC::data("main", "k", static_cast<double>(now)).is_undef());
  EXPECT_TRUE(GC::data("main", "absent").is_undef());
  EXPECT_EQ(Tavrin::to_text(GC::loadfile("main", root.path("/data/src.txt"))), "cached content");
  // With the same limit loadfile does not give up but reads the file itself.
  EXPECT_EQ(Tavrin::to_text(GC::loadfile("main", root.path("/data/src.txt"), static_cast<double>(now))),
            "real content");
  // The key is the program and its arguments joined by a space, "/bin/echo real". The cache is
  // about 100 seconds old, which is within 3600 but beyond the 50 of the next call, so that one
  // runs echo.
  EXPECT_EQ(GC::cachedmcommand("main", 3600, echo, {"real"}), "cached output\n");
  EXPECT_EQ(GC::cachedmcommand("main", 50, echo, {"real"}), "real\n");
  // A program changed after the cache was prepared runs; an older one is answered from it.
  EXPECT_EQ(GC::cachedcommand("main", root.path("/bin/fresh")), "fresh\n");
  EXPECT_EQ(GC::cachedcommand("main", echo, {"real"}), "cached output\n");

  // Read once: a rewritten cache file is not seen until clearcache.
  root.write("/var/tavrin/global_cache/main.json", R"({"data":{"k":"new"}})");
  EXPECT_EQ(Tavrin::to_text(GC::data("main", "k")), "v");
  GC::clearcache();
  EXPECT_EQ(Tavrin::to_text(GC::data("main", "k")), "new");
}

TEST_F(GlobalCacheTest, MissingListOrBadNameFallsBack) {
  Tavrin::Local euid(Tavrin::seams.geteuid, std::function<uid_t()>([] { return uid_t{1201}; }));
  root.write("/data/src.txt", "real content");
  // A cache that holds a list: every lookup misses and the real file or command answers.
  root.write("/var/tavrin/global_cache/list.json", R"([{"data":{"k":"v"}}])");
  EXPECT_FALSE(GC::get_cache_mtime("list"));
  EXPECT_TRUE(GC::data("list", "k").is_undef());
  EXPECT_EQ(Tavrin::to_text(GC::loadfile("list", root.path("/data/src.txt"))), "real content");
  // The missed lookup runs echo, whose output keeps its newline.
  EXPECT_EQ(GC::cachedcommand("list", "/bin/echo", {"x"}), "x\n");
  // No file yet: tried again once it appears.
  EXPECT_TRUE(GC::data("late", "k").is_undef());
  root.write("/var/tavrin/global_cache/late.json", R"({"data":{"k":"v"}})");
  set_mtime(cache_path("late"), Tavrin::now() - 5);
  EXPECT_EQ(Tavrin::to_text(GC::data("late", "k")), "v");
  // A name that is not a file name never reaches a path.
  EXPECT_FALSE(GC::cache_file("../users/x"));
  EXPECT_TRUE(GC::data("../main", "k").is_undef());
  EXPECT_EQ(GC::default_product_dir(), root.path("/var/tavrin"));
}

TEST_F(GlobalCacheTest, ProgramReplacedWithinTheCachesSecondRuns) {
  Tavrin::Local euid(Tavrin::seams.geteuid, std::function<uid_t()>([] { return uid_t{1201}; }));
  const std::string prog = root.path("/bin/replaced");
  root.write("/bin/replaced", "#!/bin/sh\necho new\n", 0755);
  // An old modification time leaves the change time as the only sign that the program is new.
  set_mtime(prog, 1'700'000'000);
  struct stat st {};
  // The stat has to follow set_mtime, because utimensat itself moves the change time.
  ASSERT_EQ(::stat(prog.c_str(), &st), 0);
  // The program was installed (its change time) a little after the cache was written, in the
  // same second.
  const timespec replaced = st.st_ctim;
  root.write("/var/tavrin/global_cache/same.json",
             Tavrin::JSON::Dump(Tavrin::Value::map(
                 {{"command", Tavrin::Value::map({{prog, Tavrin::Value("old output\n")}})}})));
  // Halving the nanoseconds keeps the second but puts the cache earlier: a change at .800 gives a
  // cache time of .400. A comparison of whole seconds would call them equal and could serve the
  // old output.
  const timespec written[2] = {{replaced.tv_sec, replaced.tv_nsec / 2},
                               {replaced.tv_sec, replaced.tv_nsec / 2}};
  ASSERT_EQ(utimensat(AT_FDCWD, cache_path("same").c_str(), written, 0), 0);
  EXPECT_EQ(GC::cachedcommand("same", prog), "new\n");
}
