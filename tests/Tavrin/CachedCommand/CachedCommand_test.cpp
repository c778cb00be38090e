/*
 * Checks when a stored command output may stand for a fresh run, which file holds it, and what
 * happens to an entry that can't be used. The first test asks is_cache_valid directly, mostly with
 * times it passes in. The fixture's tests go through the file names and cachedcommand for an
 * account with uid 1101; each replaces the geteuid seam and unsets TEAM_USER, because the folder
 * chosen depends on both. Real programs run, so a cached answer is told from a fresh one by
 * writing different text into the cache file.
 */
#include "Tavrin/CachedCommand.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "Tavrin/CachedCommand/Utils.hpp"
#include "Tavrin/CachedCommand/Valid.hpp"
#include "Tavrin/FindBin.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/Fixture.hpp"
#include "tests/support/Watchdog.hpp"

namespace CV = Tavrin::CachedCommand::Valid;
namespace CU = Tavrin::CachedCommand::Utils;
using Tavrin::Test::FixtureRoot;

namespace {

// Sets access and modification time to a whole second. The kernel sets the change time to the
// present in the same call, so a file made old here still has a recent change time, which the
// program cases rely on. A failed ASSERT leaves this function only, not the calling test.
void set_mtime(const std::string& path, time_t sec) {
  timespec ts[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

// Sets an environment variable for one scope.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    // Copied before the change, as setenv and unsetenv may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvGuard() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Held as a pointer, so the name must outlive the guard; string literals do.
  const char* name_;
  // Empty when the variable was unset, so that the destructor unsets it again instead of leaving
  // an empty value.
  std::optional<std::string> old_;
};

constexpr time_t T0 = 1'700'000'000;

}  // namespace

TEST(CachedCommandValid, RulesInOrder) {
  FixtureRoot root;
  const std::string cache = root.path("/cache/file");
  root.write("/cache/file", "out");
  set_mtime(cache, T0);
  root.write("/bin/oldprog", "#!/bin/sh\n", 0755);
  // Older than the cache by modification time, so that only the change time can make a program
  // count as newer.
  set_mtime(root.path("/bin/oldprog"), T0 - 50);
  root.write("/bin/newprog", "#!/bin/sh\n", 0755);
  set_mtime(root.path("/bin/newprog"), T0 - 50);  // its change time is now, after the cache file

  // The link's target passes as a plain file in the table, so a refusal here is due to the link
  // alone. The FIFO gets the cache file's time for the same reason: its type is what differs.
  ASSERT_EQ(::symlink(cache.c_str(), root.path("/cache/link").c_str()), 0);
  ASSERT_EQ(::mkfifo(root.path("/cache/fifo").c_str(), 0600), 0);
  set_mtime(root.path("/cache/fifo"), T0);

  struct Case {
    const char* what;
    CV::Options o;
    int want;
  };
  const double now = T0 + 100;
  // With now at T0 + 100 the file is 100 seconds old: a ttl of 50 has passed, one of 150 has not.
  // A min_expire_time of 200 exceeds that age and wins over both a passed ttl and a newer source.
  // With now at T0 - 10 the file lies 10 seconds ahead, which is refused even under the same
  // min_expire_time.
  const Case cases[] = {
      {"missing file", {.datastore_file = root.path("/cache/none"), .now = now}, 0},
      {"caller's time and size, no file needed",
       {.datastore_file = root.path("/cache/none"),
        .datastore_file_mtime = T0,
        .datastore_file_size = 3,
        .now = now},
       1},
      {"plain file", {.datastore_file = cache, .now = now}, 1},
      {"a link to a current file", {.datastore_file = root.path("/cache/link"), .now = now}, 0},
      {"a FIFO", {.datastore_file = root.path("/cache/fifo"), .now = now}, 0},
      {"ttl 0 and no source time: valid for ever", {.datastore_file = cache, .now = T0 + 1e9}, 1},
      {"source newer", {.datastore_file = cache, .mtime = T0 + 1, .now = now}, 0},
      {"ttl passed", {.datastore_file = cache, .ttl = 50, .now = now}, 0},
      {"ttl not passed", {.datastore_file = cache, .ttl = 150, .now = now}, 1},
      {"young file beats source and ttl",
       {.datastore_file = cache, .ttl = 50, .mtime = T0 + 1, .min_expire_time = 200, .now = now},
       1},
      {"future file even within min_expire_time",
       {.datastore_file = cache, .min_expire_time = 200, .now = T0 - 10},
       0},
      {"program replaced after the cache",
       {.datastore_file = cache, .binary = root.path("/bin/newprog"), .now = now},
       0},
  };
  for (const auto& c : cases) EXPECT_EQ(CV::is_cache_valid(c.o), c.want) << c.what;

  // A program found along PATH; its status-change time is recent, so the old cache is stale,
  // and a cache file newer than both is not.
  EnvGuard path("PATH", (root.path("/nothing") + ":" + root.path("/bin")).c_str());
  EXPECT_EQ(Tavrin::FindBin::findbin("oldprog", {root.path("/nothing"), root.path("/bin")}),
            root.path("/bin/oldprog"));
  // Joined to the folder, this would lead to an existing program; a name that climbs with .. is
  // still not found.
  EXPECT_FALSE(Tavrin::FindBin::findbin("../bin/oldprog", {root.path("/bin")}));
  EXPECT_EQ(CV::is_cache_valid({.datastore_file = cache, .binary = "oldprog", .now = now}), 0);
  // Ten seconds ahead of the clock puts the cache file past the program's change time, which was
  // set moments ago. The check then takes now as one second later still, or the file would count
  // as lying in the future.
  const double later = static_cast<double>(Tavrin::now()) + 10;
  set_mtime(cache, static_cast<time_t>(later));
  EXPECT_EQ(CV::is_cache_valid({.datastore_file = cache, .binary = "oldprog", .now = later + 1}), 1);
}

// Resets the process state on both sides of a test, so that nothing remembered for one account or
// environment reaches the next test. The account's uid must match the one the tests' geteuid seam
// returns.
class CommandCacheFiles : public ::testing::Test {
 protected:
  FixtureRoot root;
  FixtureRoot::Account owner;
  void SetUp() override {
    Tavrin::reset_process_state();
    owner = root.add_account("fxowner", 1101, 1101);
  }
  void TearDown() override { Tavrin::reset_process_state(); }
};

TEST_F(CommandCacheFiles, NamesFoldersAndTeamMembers) {
  Tavrin::Local euid(Tavrin::seams.geteuid, std::function<uid_t()>([] { return uid_t{1101}; }));
  EnvGuard no_team("TEAM_USER", nullptr);
  const std::string store = owner.home + CU::DATASTORE_SUBDIR;
  // The program's "/" is translated; inside an argument it is escaped.
  EXPECT_EQ(CU::get_datastore_filename("/usr/bin/ls", {"-l", "/tmp"}), store + "/%usr%bin%ls_-l_%2Ftmp");
  // The folder is there once a name has been asked for, and it is open to the account alone.
  struct stat st;
  ASSERT_EQ(stat(store.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Left as it is, this name would mean the parent folder; with each dot turned into % it is an
  // ordinary file name.
  EXPECT_EQ(CU::_datastore_name("..", {}), "%%");

  // A team member's applications cache lies in the member's folder; the owner's later
  // requests still go to the owner's.
  {
    EnvGuard team("TEAM_USER", "member1");
    EXPECT_EQ(CU::get_datastore_filename("AVAILABLE_APPLICATIONS_CACHE"),
              owner.home + "/member1" + CU::DATASTORE_SUBDIR + "/AVAILABLE_APPLICATIONS_CACHE");
    // TEAM_USER is still set, yet a command's file stays in the owner's folder; the member's
    // folder is used for the applications cache above.
    EXPECT_EQ(CU::get_datastore_filename("/bin/true"), store + "/%bin%true");
  }
  EXPECT_EQ(CU::get_datastore_filename("AVAILABLE_APPLICATIONS_CACHE"),
            store + "/AVAILABLE_APPLICATIONS_CACHE");
  // Each of these would bend the path: ../fxother would lead to a folder beside the owner's home.
  // The answer is no name at all, not the owner's file as a fallback.
  for (const char* bad : {"../fxother", "a/b", ".."}) {
    EnvGuard team("TEAM_USER", bad);
    EXPECT_FALSE(CU::get_datastore_filename("AVAILABLE_APPLICATIONS_CACHE")) << bad;
  }

  // invalidate_cache and destroy, on a plain command line: its name is the one earlier
  // versions gave it, so that their cache files still serve.
  const std::string file = store + "/%bin%echo_x";
  EXPECT_EQ(CU::invalidate_cache("/bin/echo", {"x"}), file);
  // No file exists at this point; destroy still gives 1, so the result tells that the cache is
  // gone, not that something was removed.
  EXPECT_EQ(CU::destroy("/bin/echo", {"x"}), 1);
  Tavrin::Test::write_file(file, "x");
  EXPECT_EQ(CU::destroy("/bin/echo", {"x"}), 1);
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  Tavrin::Test::write_file(file, "x");
  EXPECT_EQ(CU::invalidate_cache("/bin/echo", {"x"}), file);
  EXPECT_NE(access(file.c_str(), F_OK), 0);
}

TEST_F(CommandCacheFiles, EachCommandLineHasItsOwnFile) {
  Tavrin::Local euid(Tavrin::seams.geteuid, std::function<uid_t()>([] { return uid_t{1101}; }));
  EnvGuard no_team("TEAM_USER", nullptr);
  // Arguments that once shared a name: the second answered with the first one's output.
  const auto echoed = [](const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
    return out + "\n";
  };
  // Joined by a bare _, {a_b} and {a, b} would both end in a_b. With / turned into % as in the
  // program's path, x/y and x%y would both end in x%y.
  const std::pair<std::vector<std::string>, std::vector<std::string>> pairs[] = {
      {{"a_b"}, {"a", "b"}},
      {{"x/y"}, {"x%y"}},
  };
  for (const auto& [first, second] : pairs) {
    EXPECT_EQ(Tavrin::CachedCommand::cachedcommand("/bin/echo", first), echoed(first));
    EXPECT_EQ(Tavrin::CachedCommand::cachedcommand("/bin/echo", second), echoed(second));
  }

  // No two of these share a name, also with the escape itself in an argument.
  const std::vector<std::vector<std::string>> lines = {
      {},      {""},        {"", ""},    {"_"},       {"%"},         {"/"},
      {"%5F"}, {"%25"},     {"%2F"},     {"a_b"},     {"a", "b"},    {"a%b"},
      {"a/b"}, {"\n"},      {"\r"},      {"%0A"},     {"%0D"},       {std::string(1, '\0')},
      {"%00"}, {"a_", "b"}, {"a", "_b"}, {"a%", "b"}, {"a", "%5Fb"}, {"a%5F", "b"},
  };
  // insert reports false for a name that is already there, so each line is compared with all
  // before it. A plain join would fail here: {a_, b} and {a, _b} both give a__b.
  std::set<std::string> names;
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(names.insert(CU::_datastore_name("/bin/echo", lines[i])).second) << "line " << i;
}

TEST_F(CommandCacheFiles, OutputCachedAndRefreshed) {
  Tavrin::Local euid(Tavrin::seams.geteuid, std::function<uid_t()>([] { return uid_t{1101}; }));
  EnvGuard no_team("TEAM_USER", nullptr);
  EXPECT_EQ(Tavrin::CachedCommand::cachedcommand("/bin/echo", {"hello"}), "hello\n");
  const std::string file = *CU::get_datastore_filename("/bin/echo", {"hello"});
  ASSERT_EQ(Tavrin::Test::read_file(file), "hello\n");
  // echo can't print this text, so getting it back proves that the file answered and the command's
  // output was not used.
  Tavrin::Test::write_file(file, "from cache\n");
  EXPECT_EQ(Tavrin::CachedCommand::cachedcommand("/bin/echo", {"hello"}), "from cache\n");
  EXPECT_EQ(Tavrin::CachedCommand::cachedmcommand(3600, "/bin/echo", {"hello"}), "from cache\n");
  // Two hours old against a ttl of one: 7200 exceeds 3600, so the command's own output must come
  // back.
  set_mtime(file, Tavrin::now() - 7200);
  EXPECT_EQ(Tavrin::CachedCommand::cachedmcommand(3600, "/bin/echo", {"hello"}), "hello\n");
}

TEST_F(CommandCacheFiles, PlantedFifoOrLinkIsNoCache) {
  Tavrin::Local euid(Tavrin::seams.geteuid, std::function<uid_t()>([] { return uid_t{1101}; }));
  EnvGuard no_team("TEAM_USER", nullptr);
  const std::string file = *CU::get_datastore_filename("/bin/echo", {"hello"});
  struct stat st {};

  // A link to a current file of the account's choosing: its content is not the command's
  // output, and the new cache replaces the link, not the file it names.
  const std::string target = owner.home + "/chosen";
  Tavrin::Test::write_file(target, "chosen content\n");
  ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
  EXPECT_EQ(Tavrin::CachedCommand::cachedcommand("/bin/echo", {"hello"}), "hello\n");
  EXPECT_EQ(Tavrin::Test::read_file(target), "chosen content\n");
  // lstat looks at the name itself; stat would follow a link that was left in place and report a
  // regular file.
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced by the cache";
  EXPECT_EQ(Tavrin::Test::read_file(file), "hello\n");

  // A FIFO: never waited on. A hang ends the child (the alarm only guards a failing case).
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // The comparison runs in the child and comes back as its exit status. The cache file it writes
  // outlives it, so the parent can check the replacement below.
  EXPECT_EQ(Tavrin::Test::under_watchdog([] {
              return Tavrin::CachedCommand::cachedcommand("/bin/echo", {"hello"}) == "hello\n" ? 0 : 1;
            }),
            0)
      << "128 + 14: it waited on the FIFO";
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode)) << "the FIFO is replaced by the cache";
  EXPECT_EQ(Tavrin::Test::read_file(file), "hello\n");
}

TEST_F(CommandCacheFiles, CommandsSeeOnlyTheSafeEnvironment) {
  Tavrin::Local euid(Tavrin::seams.geteuid, std::function<uid_t()>([] { return uid_t{1101}; }));
  EnvGuard no_team("TEAM_USER", nullptr);
  EnvGuard pw("PHP_AUTH_PW", "hunter2"), db("MYSQL_PWD", "s3cret"), header("HTTP_X_CSRF_NONCE", "k1");
  EnvGuard lang("LANG", "C.UTF-8");
  // env prints the environment it was given, so the output is the list of what got through.
  auto out = Tavrin::CachedCommand::cachedcommand("/usr/bin/env");
  ASSERT_TRUE(out);
  for (const char* secret : {"PHP_AUTH_PW", "MYSQL_PWD", "HTTP_X_CSRF_NONCE"})
    EXPECT_EQ(out->find(secret), std::string::npos) << secret << " reached the command (and its cache file)";
  // LANG must pass, which shows that the environment is filtered and not just emptied.
  EXPECT_NE(out->find("LANG=C.UTF-8"), std::string::npos);
}
