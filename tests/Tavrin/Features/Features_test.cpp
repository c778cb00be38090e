/*
 * Runs the merge of feature lists against real files with fixed times: a default list, an optional
 * named one, a list for all accounts and a team user's own file. The merged map is held in memory
 * and in a cache file, and the tests decide which of these answers by setting file times, passing
 * a clock value and clearing the memory cache. The fixture writes the three lists at t - 300, t -
 * 200 and t - 100, so the newest time tells which list it came from. Process state is reset around
 * each test because the memory cache and the environment would otherwise carry over.
 */
#include "Tavrin/Team/Features.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

#include "Tavrin/AdminBin/Call.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Features/Check.hpp"
#include "Tavrin/Features/Load.hpp"
#include "Tavrin/Features/Tavrin.hpp"
#include "Tavrin/Features/Utils.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Team/Config.hpp"
#include "Tavrin/Team/Constants.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin {
namespace {

namespace FT = Features::Tavrin;

void set_mtime(const std::string& path, time_t t) {
  // Access and modification time are both set, in whole seconds, so comparisons with t are exact.
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(path.c_str(), tv), 0) << path;
}

struct FeaturesTest : ::testing::Test {
  ::Tavrin::Test::FixtureRoot root;
  // The code under test sees an ordinary user by default, even when the tests run as root; tests
  // that need the root branch replace this again.
  Local<std::function<uid_t()>> euid{seams.geteuid, [] { return uid_t(2001); }};
  std::string dir;
  const time_t t = 1700000000;

  void SetUp() override {
    reset_process_state();
    ::unsetenv("TEAM_USER");
    ::unsetenv("TEAM_OWNER");
    root.server_config();
    // The folder is asked for after the configuration is set up, and the lists are then written
    // into it.
    dir = Features::Load::feature_list_dir();
    write("default", "a=1\nb = 1\nc=0\nd=\n", t - 300);
    write("pro", "b=0\nc=1\ne=yes\n", t - 200);
    write("all_accounts", "a=0\nf=1\n", t - 100);
  }
  void TearDown() override { reset_process_state(); }
  void write(const std::string& name, const std::string& text, time_t when) {
    ::Tavrin::Test::write_file(dir + "/" + name, text);
    // The time is set after the write, since writing gives the file the current time.
    set_mtime(dir + "/" + name, when);
  }
  static Value key(const Map& m, const char* feature) {
    // Feature names are stored under a derived key, "b" as "FEATURE-B". An absent key comes back
    // as an undefined Value, which the tests keep apart from "0".
    const Value* v = m.find(Features::Utils::_make_feature_key(feature));
    return v ? *v : Value();
  }
};

TEST_F(FeaturesTest, MergeRulesOfTheThreeLists) {
  Map merged;
  // The result is the newest time among the lists used: of t - 300, t - 200 and t - 100 it is the
  // last.
  EXPECT_EQ(FT::augment_hashref_with_features(std::string("pro"), merged, t), t - 100);
  EXPECT_EQ(to_text(key(merged, "a")), "1");  // the list of every account cannot switch it off
  EXPECT_EQ(to_text(key(merged, "b")), "0");  // the named list switches it off (kept as off)
  EXPECT_EQ(to_text(key(merged, "c")), "1");
  EXPECT_TRUE(key(merged, "d").is_undef());  // an empty value adds nothing
  EXPECT_EQ(to_text(key(merged, "e")), "yes");
  EXPECT_EQ(to_text(key(merged, "f")), "1");
  // An "off" must be stored, not dropped: "b" holds 0 and gives 0, while a feature that no list
  // names gives 1. An empty map or an empty feature name is an error instead of an answer.
  EXPECT_EQ(Features::Utils::tnuser_data_has_feature(merged, "b"), 0);
  EXPECT_EQ(Features::Utils::tnuser_data_has_feature(merged, "c"), 1);
  EXPECT_EQ(Features::Utils::tnuser_data_has_feature(merged, "never_listed"), 1);
  EXPECT_THROW(Features::Utils::tnuser_data_has_feature(Map{}, "a"), Exception);
  EXPECT_THROW(Features::Utils::tnuser_data_has_feature(merged, ""), Exception);

  // Without a named list, and with a named list that is one of the fixed lists.
  for (std::optional<std::string> name :
       {std::optional<std::string>(), std::optional<std::string>("all_accounts")}) {
    // With the named list gone, "c" has just the default list's 0, and that leaves no key at all.
    // A stored 0 therefore comes from the named list, as for "b" above. Naming "all_accounts"
    // gives that list no extra power: its a=0 still does not beat the default's 1.
    Map m;
    FT::augment_hashref_with_features(name, m, t);
    EXPECT_EQ(to_text(key(m, "a")), "1") << name.value_or("(none)");
    EXPECT_TRUE(key(m, "c").is_undef());
  }
}

TEST_F(FeaturesTest, NewestTimeIgnoresFutureListsAndNamesTheCache) {
  // A list dated 500 seconds ahead must not set the newest time, or no cache written now could be
  // newer than it. The time falls back to all_accounts at t - 100, yet "pro" still appears in the
  // cache name.
  write("pro", "b=0\n", t + 500);
  FT::FileList list = FT::fetch_feature_file_list_from_featurelist(std::string("pro"));
  // The clock is pinned to t for the calculation and released straight after, because the setting
  // is shared and would reach later calls.
  FT::now(Value(static_cast<long long>(t)));
  auto [path, newest] = FT::calculate_cache_file_name_and_maxmtime(list);
  FT::now(Value(FT::NOW_CLEAR));
  EXPECT_EQ(newest, t - 100);
  EXPECT_EQ(path, ConfigFiles::features_cache_dir() + "/featurelists_default,pro,all_accounts");
  // A named list without a file is left out of the cache name, so it shares the cache of the two
  // fixed lists.
  FT::FileList missing = FT::fetch_feature_file_list_from_featurelist(std::string("gone"));
  EXPECT_EQ(FT::calculate_cache_file_name_and_maxmtime(missing).first,
            ConfigFiles::features_cache_dir() + "/featurelists_default,all_accounts");
}

TEST_F(FeaturesTest, CacheFileServesUntilAListChanges) {
  // A cache file newer than every list and not in the future is served as it stands.
  FT::FileList list = FT::fetch_feature_file_list_from_featurelist(std::string("pro"));
  std::string cache = FT::calculate_cache_file_name_and_maxmtime(list).first;
  // One that does not say which lists it was merged from is merged again.
  ::Tavrin::Test::write_file(cache, "{\"FEATURE-Z\":\"1\"}");
  // At t - 10 the cache is newer than the newest list (t - 100) and older than the clock t, so its
  // time gives no reason to refuse it. What it lacks is the record of its sources.
  set_mtime(cache, t - 10);
  Map unsourced;
  FT::augment_hashref_with_features(std::string("pro"), unsourced, t);
  EXPECT_TRUE(key(unsourced, "z").is_undef());
  // Without this the next call could be answered from the merge just kept in memory, and the new
  // cache file would go unread.
  FT::clear_memory_cache();
  // The record is built from the same file list the merge will use. It has to be taken while the
  // lists are unchanged, as it is what ties the cache to them.
  const std::string sourced = "{\"FEATURE-Z\":\"1\",\"" + std::string(Config::SourceIdentity::KEY) +
                              "\":" + JSON::Dump(FT::cache_sources(list)) + "}";
  ::Tavrin::Test::write_file(cache, sourced);
  set_mtime(cache, t - 10);
  Map served;
  FT::augment_hashref_with_features(std::string("pro"), served, t);
  // "z" exists in no list and can come from the cache file alone; the absence of "a" shows that
  // the lists were not merged in.
  EXPECT_EQ(to_text(key(served, "z")), "1");
  EXPECT_TRUE(key(served, "a").is_undef());
  // Memory cache: the same answer without the file.
  ::unlink(cache.c_str());
  // The target starts with a key of its own, to show that a cached answer is added to the map and
  // does not replace it.
  Map again{{"OTHER", Value(1)}};
  FT::augment_hashref_with_features(std::string("pro"), again, t);
  EXPECT_EQ(to_text(key(again, "z")), "1");
  EXPECT_TRUE(again.contains("OTHER")) << "a non-empty target keeps its own keys";
  // A list changed after the cache was written: merged again.
  ::Tavrin::Test::write_file(cache, sourced);
  set_mtime(cache, t - 10);
  // The list is now at t - 5 and the cache at t - 10, so the cache is out of date. The memory
  // cache is cleared as well, since it still holds "z".
  write("pro", "b=0\n", t - 5);
  FT::clear_memory_cache();
  Map fresh;
  FT::augment_hashref_with_features(std::string("pro"), fresh, t);
  EXPECT_TRUE(key(fresh, "z").is_undef());
  EXPECT_EQ(to_text(key(fresh, "a")), "1");
}

TEST_F(FeaturesTest, RootWritesTheCacheOthersAskTheService) {
  // The service handler is replaced by one that notes the function name and returns no value. The
  // merge must still work when the service gives no answer.
  std::vector<std::string> asked;
  Local<
      std::function<std::optional<Value>(std::string_view, std::string_view, std::string_view, const List&)>>
      svc{AdminBin::Call::settings.handler,
          [&](std::string_view, std::string_view, std::string_view fn, const List&) -> std::optional<Value> {
            asked.emplace_back(fn);
            return std::nullopt;
          }};
  Map m;
  FT::augment_hashref_with_features(std::string("pro"), m);
  // Exactly one request is expected: a user who is not root does not write the cache but asks for
  // it to be written.
  EXPECT_EQ(asked, std::vector<std::string>{"WRITE_FEATURE_CACHE"});
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // The real user id was checked first because this replaces just what the code under test sees;
  // file ownership and access still depend on the real one.
  Local<std::function<uid_t()>> as_root{seams.geteuid, [] { return uid_t(0); }};
  FT::clear_memory_cache();
  Map r;
  FT::augment_hashref_with_features(std::string("pro"), r);
  std::string cache = ConfigFiles::features_cache_dir() + "/featurelists_default,pro,all_accounts";
  struct stat st {};
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  // The cache has to be readable by other users, who merge from it but cannot write it.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The off switch is written out as "0". Were it dropped, a reader of the cache would take "b" as
  // never listed, which counts as on.
  EXPECT_EQ(to_text(*JSON::LoadFile(std::string_view(cache)).as_map().find("FEATURE-B")), "0");
}

TEST_F(FeaturesTest, ACacheMergedWhileAListChangedIsNotServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  Local<std::function<uid_t()>> as_root{seams.geteuid, [] { return uid_t(0); }};
  // The named list switches "c" off while the merge still reads the old one; the new list is
  // dated before the cache that is written next.
  int calls = 0;
  // The hook runs after the lists were read and before the cache is written, which is the moment
  // the test needs. The counter lets the list change on the first call alone, so a later merge
  // reads a steady file.
  Local<std::function<void()>> race{FT::settings.before_cache_write, [&] {
                                      if (!calls++) write("pro", "b=0\nc=0\ne=yes\n", t - 50);
                                    }};
  Map during;
  FT::augment_hashref_with_features(std::string("pro"), during);
  EXPECT_EQ(to_text(key(during, "c")), "1") << "this merge read the old list";
  ASSERT_EQ(calls, 1);
  // A later process, whose clock is past the cache's time.
  FT::clear_memory_cache();
  Map later;
  // By time alone the cache would pass: the changed list is dated t - 50, the cache has the
  // current time, and the reader's clock is 10 seconds later. The sources recorded in the cache
  // have to reveal the change.
  FT::augment_hashref_with_features(std::string("pro"), later, now() + 10);
  EXPECT_EQ(to_text(key(later, "c")), "0");
  EXPECT_EQ(Features::Utils::tnuser_data_has_feature(later, "c"), 0);
  // The record of sources belongs to the cache file and must not show up among the account's keys.
  EXPECT_FALSE(later.contains(Config::SourceIdentity::KEY));
}

TEST_F(FeaturesTest, ListNamesAndFiles) {
  // A plain name is looked up in the list folder, while a full path inside the team folder is
  // returned as it is. A name that climbs out with ".." throws.
  EXPECT_EQ(Features::Load::featurelist_file("pro"), dir + "/pro");
  std::string team_file = Team::Constants::TEAM_FEATURES_DIR() + "/owner_member";
  EXPECT_EQ(Features::Load::featurelist_file(team_file), team_file);
  EXPECT_THROW(Features::Load::featurelist_file("../etc/passwd"), Exception);
  struct Case {
    const char* name;
    bool is_list;
  } cases[] = {{"pro", true}, {"gone", false}, {"", false}, {".", false}, {"..", false}, {"a/b", false}};
  // This check answers false for bad names where featurelist_file throws, so it can be asked about
  // any text. "." and ".." do exist in the folder, but as directories, and are refused too.
  for (const auto& c : cases) EXPECT_EQ(Features::Load::is_feature_list(c.name), c.is_list) << c.name;
  EXPECT_EQ(to_text(*Features::Load::load_feature_file("default").find("b")), "1") << "white space pruned";
  // A list without a file reads as an empty map, not as an error.
  EXPECT_TRUE(Features::Load::load_feature_file("gone").empty());
  EXPECT_FALSE(Features::Load::load_and_fix_perms("pro"));
}

TEST_F(FeaturesTest, TeamUserLimits) {
  ::Tavrin::Test::write_file(Team::Constants::TEAM_FEATURES_DIR() + "/boss_member", "c=0\n");
  // The file is named owner_user, here boss_member, and its time of t - 50 is newer than the three
  // lists, so it becomes the returned time.
  set_mtime(Team::Constants::TEAM_FEATURES_DIR() + "/boss_member", t - 50);
  ::setenv("TEAM_OWNER", "boss", 1);
  ::setenv("TEAM_USER", "member", 1);
  Map m;
  EXPECT_EQ(FT::augment_hashref_with_features(std::string("pro"), m, t), t - 50);
  // The team file has the last word: "pro" sets c=1 and the team user's c=0 switches it off.
  EXPECT_EQ(to_text(key(m, "c")), "0");
  EXPECT_EQ(Team::Features::get_max_team_feature_mtime("boss", "member"), t - 50);
  // An invalid name gives an empty path here instead of an exception.
  EXPECT_EQ(Team::Features::team_feature_file("../x", "member"), "");
  // The member comes first in this call and the owner second, the reverse of the two calls above.
  // No team configuration was written, and the time is then 0.
  EXPECT_EQ(Team::Config::get_mtime_team_config("member", "boss"), 0);
  // An invalid team name in the environment never becomes part of a cache path.
  ::setenv("TEAM_USER", "../../x", 1);
  FT::FileList list = FT::fetch_feature_file_list_from_featurelist(std::string("pro"));
  EXPECT_EQ(FT::calculate_cache_file_name_and_maxmtime(list).first.find(".."), std::string::npos);
  ::unsetenv("TEAM_USER");
  ::unsetenv("TEAM_OWNER");
}

TEST_F(FeaturesTest, FeaturesOfAnotherUser) {
  // The account names "pro" as its list, so "c" is on and "b" is off. For "e" the list says yes,
  // but the account's own FEATURE-E=0 decides.
  root.add_account("bob", 2002, 2002, "DNS=bob.test\nFEATURELIST=pro\nFEATURE-E=0\n");
  EXPECT_TRUE(Features::Check::check_feature_for_user("bob", "c"));
  EXPECT_FALSE(Features::Check::check_feature_for_user("bob", "b"));
  EXPECT_FALSE(Features::Check::check_feature_for_user("bob", "e")) << "the record's key wins";
  // The default list turns "a" on, yet a user without an account has no features. An invalid user
  // name gets the same false, without an exception.
  EXPECT_FALSE(Features::Check::check_feature_for_user("nobody", "a"));
  EXPECT_FALSE(Features::Check::check_feature_for_user("../bob", "a"));
  write("pro", "caldav_delegation=1\n", t - 200);
  // The rewritten list keeps its time of t - 200, so the time cannot show the change; the merge in
  // memory has to be dropped by hand.
  FT::clear_memory_cache();
  EXPECT_EQ(Features::Utils::calendar_delegation_available_for("bob"), 1);
  EXPECT_EQ(Features::Utils::calendar_delegation_available_for("nobody"), 0);
}

}  // namespace
}  // namespace Tavrin
