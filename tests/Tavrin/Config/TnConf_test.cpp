#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "Tavrin/Config/LoadTnConf.hpp"
#include "Tavrin/Config/TnConfGuard.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin::Config {
namespace {

void set_mtime(const std::string& path, time_t t) {
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(path.c_str(), tv), 0) << path;
}

struct TnConfTest : ::testing::Test {
  ::Tavrin::Test::FixtureRoot root;
  // An unprivileged reader unless a test says otherwise.
  Local<std::function<uid_t()>> euid{seams.geteuid, [] { return uid_t(2001); }};
  Local<std::function<void(unsigned)>> no_sleep{TnConfGuard::settings.sleep, [](unsigned) {}};
  std::string conf, cache;
  const time_t t = 1700000000;

  void SetUp() override {
    reset_process_state();
    conf = ConfigFiles::tavrin_config_file();
    cache = ConfigFiles::tavrin_config_cache_file();
    root.server_config("source=file\n");
    set_mtime(conf, t);
  }
  void TearDown() override { reset_process_state(); }
  void write_cache(time_t when) {
    ::Tavrin::Test::write_file(cache, "{\"source\":\"cache\",\"server_locale\":\"de\"}");
    set_mtime(cache, when);
  }
};

TEST_F(TnConfTest, CacheIsValidOnlyOneSecondAfterTheFile) {
  struct Case {
    time_t cache_time;
    const char* source;
  } cases[] = {{t + 1, "cache"}, {t + 2, "file"}, {t, "file"}, {t - 1, "file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cache_time - t);
    reset_process_state();
    write_cache(c.cache_time);
    EXPECT_EQ(to_text(*LoadTnConf::loadtnconf()->find("source")), c.source);
  }
  EXPECT_EQ(TnConfGuardFns::_cache_is_valid(t, t + 1), 1);
  EXPECT_EQ(TnConfGuardFns::_cache_is_valid(0, t + 1), 1) << "the configuration's time read from its file";
  EXPECT_EQ(TnConfGuardFns::_cache_is_valid(t, 0), 0) << "the cache file is dated t - 1 now";
  ::unlink(cache.c_str());
  EXPECT_EQ(TnConfGuardFns::_cache_is_valid(t, 0), 0);
}

TEST_F(TnConfTest, SharedMapSeesWritesWithAndWithoutAValidCache) {
  for (bool valid_cache : {true, false}) {
    SCOPED_TRACE(valid_cache);
    reset_process_state();
    if (valid_cache)
      write_cache(t + 1);
    else
      ::unlink(cache.c_str());
    MapPtr first = LoadTnConf::loadtnconf_not_copy();
    EXPECT_EQ(to_text(*first->find("source")), valid_cache ? "cache" : "file");
    first->set("written", Value("yes"));
    EXPECT_EQ(LoadTnConf::loadtnconf_not_copy(), first);
    EXPECT_EQ(to_text(*LoadTnConf::loadtnconf()->find("written")), "yes");
    // The copy is private.
    LoadTnConf::loadtnconf()->set("copy_only", Value(1));
    EXPECT_FALSE(first->contains("copy_only"));
  }
}

TEST_F(TnConfTest, MissingFilesAndMemoryOnly) {
  ::unlink(conf.c_str());
  EXPECT_TRUE(LoadTnConf::loadtnconf()->empty());
  reset_process_state();
  auto given = std::make_shared<Map>(Map{{"only", Value("memory")}});
  Local<Value> memory{TnConfGuard::settings.memory_only, Value(given)};
  EXPECT_EQ(LoadTnConf::loadtnconf_not_copy(), given);
  EXPECT_EQ(TnConfGuard::create()->data, given);
  Local<Value> empty{TnConfGuard::settings.memory_only, Value(1)};
  EXPECT_TRUE(LoadTnConf::loadtnconf()->empty());
}

TEST_F(TnConfTest, UnreadableFileIsAnError) {
  ::unlink(conf.c_str());
  ASSERT_EQ(::mkdir(conf.c_str(), 0755), 0);  // exists, cannot be read as a file
  EXPECT_THROW(LoadTnConf::loadtnconf(), Exception);
}

TEST_F(TnConfTest, RootGuardLocksFillsDefaultsAndWritesAValidCache) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  Local<std::function<uid_t()>> as_root{seams.geteuid, [] { return uid_t(0); }};
  ::unlink(cache.c_str());
  {
    auto guard = TnConfGuard::create();
    EXPECT_TRUE(guard->use_lock);
    EXPECT_TRUE(guard->is_locked);
    EXPECT_TRUE(guard->rw);
    EXPECT_TRUE(guard->data->contains("enable_api_log")) << "a missing key takes its default";
    guard->release_lock();
    EXPECT_FALSE(guard->is_locked);
  }
  EXPECT_NE(::Tavrin::Test::read_file(conf).find("enable_api_log=0"), std::string::npos);
  EXPECT_EQ(TnConfGuardFns::_cache_is_valid(), 1);
  reset_process_state();
  EXPECT_TRUE(TnConfGuardFns::get_cache().second);
  // A missing file is created empty by root.
  ::unlink(conf.c_str());
  reset_process_state();
  TnConfGuard::create({.no_validate = true});
  struct stat st {};
  ASSERT_EQ(::stat(conf.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(TnConfTest, ReentrantLoadIsRefused) {
  TnConfGuardState::IN_LOAD = true;
  EXPECT_THROW(LoadTnConf::loadtnconf(), Exception);
  TnConfGuardState::IN_LOAD = false;
}

}  // namespace
}  // namespace Tavrin::Config
