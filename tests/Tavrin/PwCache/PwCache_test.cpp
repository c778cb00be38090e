#include "Tavrin/PwCache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "Tavrin/Local.hpp"
#include "Tavrin/NSCD/Check.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/PwCache/Cache.hpp"
#include "Tavrin/PwCache/Find.hpp"
#include "Tavrin/PwCache/Helpers.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/Fixture.hpp"

namespace PW = Tavrin::PwCache;
using Tavrin::Test::FixtureRoot;

namespace {

void set_mtime(const std::string& path, time_t sec, long nsec) {
  timespec ts[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

std::optional<std::vector<std::string>> find_in(const std::string& text, std::size_t field,
                                                const std::string& value, bool nocase = false) {
  auto data = std::make_shared<std::string>(text);
  Tavrin::Handle fh = Tavrin::Handle::memory(data, "(passwd)", false, false);
  return PW::Find::field_with_value_in_pw_file(fh, field, value, nocase);
}

// A process that is not root, as the connector runs.
std::function<uid_t()> uid_fn(uid_t uid) {
  return [uid] { return uid; };
}

// A stand-in for the name-service cache daemon: a socket that accepts connections.
class Listener {
 public:
  explicit Listener(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    Tavrin::Test::make_dirs(path.substr(0, path.rfind('/')));
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0) << path;
    EXPECT_EQ(listen(fd_, 8), 0);
  }
  ~Listener() {
    close(fd_);
    unlink(path_.c_str());
  }

 private:
  std::string path_;
  int fd_ = -1;
};

class PwCacheTest : public ::testing::Test {
 protected:
  FixtureRoot root;
  void SetUp() override {
    Tavrin::reset_process_state();
    // Lines that a careless search would match: a gid equal to alice's uid, a home field equal
    // to her name, a second uid-0 account before the superuser.
    root.append_line("/etc/passwd", "dave:x:2000:1001::/home/dave:/bin/sh");
    root.append_line("/etc/passwd", "carol:x:1003:1003::fxalice:/bin/sh");
    root.append_line("/etc/passwd", "toor:x:0:0::/root:/bin/sh");
    root.append_line("/etc/passwd", "root:x:0:0:Super User:/root:/bin/bash");
    root.append_line("/etc/shadow", "root:$6$rootsalt$roothash:19001:0:99999:7:::", 0600);
    alice = root.add_account("fxalice", 1001, 1001, "", "$6$salt$alicehash");
    set_mtime(root.path("/etc/passwd"), 1'700'000'000, 0);
  }
  void TearDown() override {
    PW::Helpers::deinit();
    Tavrin::reset_process_state();
  }
  FixtureRoot::Account alice;
};

}  // namespace

TEST(PwCacheFind, FieldSearchTable) {
  const std::string file =
      "a:x:10:1001::/home/a:/bin/sh\n"
      "bob:x:100:100::/home/bob:/bin/sh\n"
      "Mixed:x:1001:7::/home/m:/bin/sh\n"
      "last:x:55:55::/home/last:/bin/false";  // no final line feed
  struct Case {
    std::size_t field;
    std::string value;
    bool nocase;
    std::string want_name;  // "" = no match
  };
  const Case cases[] = {
      {0, "bob", false, "bob"},    {0, "bo", false, ""},         // a prefix of a name is not the name
      {0, "mixed", false, ""},     {0, "mixed", true, "Mixed"},  // case flag
      {2, "1001", false, "Mixed"},                               // not the gid 1001 of line one
      {2, "10", false, "a"},       {2, "5", false, ""},          // only whole fields
      {2, "55", false, "last"},                                  // the last line without a line feed
      {3, "7", false, "Mixed"},    {0, "a:x", false, ""},        // forbidden characters
      {0, "bob\n", false, ""},
  };
  for (const auto& c : cases) {
    auto got = find_in(file, c.field, c.value, c.nocase);
    if (c.want_name.empty()) {
      EXPECT_FALSE(got) << c.field << " " << c.value;
    } else {
      ASSERT_TRUE(got) << c.field << " " << c.value;
      EXPECT_EQ((*got)[0], c.want_name) << c.value;
      EXPECT_EQ(got->size(), 7u);
    }
  }
}

TEST(PwCacheFind, LinesAcrossChunkBoundaries) {
  // Lines of filler until the target straddles the first chunk's end, and a second one far on.
  std::string file;
  int n = 0;
  while (file.size() < PW::Find::PW_CHUNK_SIZE - 10)
    file += "u" + std::to_string(n++) + ":x:5:5::/h:/bin/sh\n";
  file += "straddle:x:4242:4242::/home/straddle:/bin/sh\n";
  while (file.size() < 3 * PW::Find::PW_CHUNK_SIZE)
    file += "v" + std::to_string(n++) + ":x:6:6::/h:/bin/sh\n";
  file += "far:x:4343:1::/home/far:/bin/sh\n";
  auto a = find_in(file, 0, "straddle");
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)[5], "/home/straddle");
  auto b = find_in(file, 2, "4343");
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)[0], "far");
  EXPECT_FALSE(find_in(file, 0, "absent"));
}

TEST_F(PwCacheTest, LookupsFromTheFiles) {
  Tavrin::Local euid(Tavrin::seams.geteuid, uid_fn(1001));
  auto e = PW::getpwnam("fxalice");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->uid, 1001);
  EXPECT_EQ(e->dir, alice.home);
  EXPECT_EQ(e->passwd, "x");  // not root: no shadow data
  EXPECT_EQ(e->shadow_warn, "-1");
  EXPECT_EQ(e->pw_mtime, 1'700'000'000);
  EXPECT_EQ(e->to_list().size(), 13u);
  EXPECT_EQ(PW::getpwuid(uid_t{1001})->name, "fxalice");
  EXPECT_EQ(PW::getpwnam_uid("fxalice"), 1001);
  EXPECT_EQ(PW::getpwuid_name("1003"), "carol");
  EXPECT_EQ(PW::getusername(), "fxalice");
  EXPECT_EQ(PW::gethomedir(), alice.home);
  EXPECT_EQ(PW::gethomedir("carol"), "fxalice");
  for (const char* bad : {"", "10a1", "-1", "1001 "}) EXPECT_FALSE(PW::getpwuid(bad)) << bad;
  for (const char* bad : {"", "fx:alice", "none"}) EXPECT_FALSE(PW::getpwnam(bad)) << bad;

  // Two uid-0 accounts: only the superuser is cached under 2:0.
  EXPECT_TRUE(PW::getpwnam("toor"));
  EXPECT_FALSE(PW::Cache::entries().count("2:0"));
  EXPECT_TRUE(PW::getpwnam("root"));
  EXPECT_EQ(PW::Cache::entries().at("2:0").contents->name, "root");
}

TEST_F(PwCacheTest, CachedUntilThePasswdFileChanges) {
  Tavrin::Local euid(Tavrin::seams.geteuid, uid_fn(1001));
  ASSERT_EQ(PW::getpwnam("fxalice")->gecos, "");
  ASSERT_TRUE(PW::getpwnam("root"));
  // Rewrite the file with other data; the same time keeps the cache.
  std::string text = Tavrin::Test::read_file(root.path("/etc/passwd"));
  auto at = text.find("fxalice:x:1001:1001::");
  text.replace(at, 21, "fxalice:x:1001:1001:Alice:");
  auto rat = text.find("Super User");
  text.replace(rat, 10, "Changed!!!");
  Tavrin::Test::write_file(root.path("/etc/passwd"), text);
  set_mtime(root.path("/etc/passwd"), 1'700'000'000, 0);
  EXPECT_EQ(PW::getpwnam("fxalice")->gecos, "");
  // A change within the same second is seen; a fixed key is trusted without the check.
  set_mtime(root.path("/etc/passwd"), 1'700'000'000, 5);
  EXPECT_EQ(PW::getpwnam("root")->gecos, "Super User");
  EXPECT_EQ(PW::getpwnam("fxalice")->gecos, "Alice");
}

TEST_F(PwCacheTest, ShadowDataOnlyForRootAndNeverCached) {
  ASSERT_EQ(Tavrin::seams.geteuid(), 0u) << "the shadow path is the root path";
  // Cached first without shadow data, then asked for the hash: read again.
  EXPECT_EQ(PW::getpwnam_noshadow("fxalice")->passwd, "x");
  auto e = PW::getpwnam("fxalice");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->passwd, "$6$salt$alicehash");
  EXPECT_EQ(e->shadow_change, "19000");
  EXPECT_EQ(e->shadow_warn, "7");
  EXPECT_EQ(PW::getpwuid(uid_t{1001})->passwd, "$6$salt$alicehash");
  EXPECT_EQ(PW::getpwuid_noshadow(uid_t{1001})->passwd, "x");
  for (const auto& [key, rec] : PW::Cache::entries()) {
    ASSERT_TRUE(rec.contents);
    EXPECT_EQ(rec.contents->passwd.find("hash"), std::string::npos) << key;
  }
  EXPECT_EQ(PW::Cache::is_safe(), 1);
  // An account without a shadow line: the password data alone.
  auto carol = PW::getpwnam("carol");
  ASSERT_TRUE(carol);
  EXPECT_EQ(carol->passwd, "x");
  EXPECT_EQ(carol->shadow_warn, "-1");
}

TEST_F(PwCacheTest, NameServiceDaemonAnswersUncachedQuestions) {
  Tavrin::Local euid(Tavrin::seams.geteuid, uid_fn(1001));
  EXPECT_EQ(Tavrin::NSCD::Check::nscd_is_running(), 0);
  EXPECT_EQ(PW::getpwnam("fxalice")->dir, alice.home);  // from the fixture files
  ASSERT_EQ(PW::getpwnam_noshadow("carol")->dir, "fxalice");
  PW::Cache::remove_key("0:fxalice");
  {
    Listener daemon(Tavrin::NSCD::Check::nscd_socket());
    Tavrin::NSCD::Check::clear_cache();
    EXPECT_EQ(Tavrin::NSCD::Check::nscd_is_running(), 1);
    // The system answers: it knows root but not the fixture's account.
    EXPECT_FALSE(PW::getpwnam("fxalice"));
    auto sys_root = PW::getpwuid(uid_t{0});
    ASSERT_TRUE(sys_root);
    EXPECT_EQ(sys_root->name, "root");
    EXPECT_EQ(sys_root->shadow_warn, "-1");
    EXPECT_EQ(sys_root->pw_mtime, 0);
    // A cached key is still answered from the cache.
    EXPECT_EQ(PW::getpwnam_noshadow("carol")->dir, "fxalice");
  }
  // The answer is kept for ten minutes after the daemon went away.
  EXPECT_EQ(Tavrin::NSCD::Check::nscd_is_running(), 1);
  timespec later = Tavrin::seams.realtime();
  later.tv_sec += Tavrin::NSCD::Check::CACHE_TTL + 1;
  Tavrin::Local clock(Tavrin::seams.realtime, std::function<timespec()>([later] { return later; }));
  EXPECT_EQ(Tavrin::NSCD::Check::nscd_is_running(), 0);
  EXPECT_EQ(PW::getpwnam("fxalice")->dir, alice.home);
}

TEST_F(PwCacheTest, ProviderUidSwitchAndFullBuild) {
  // A provider answers alone.
  auto provider = std::make_shared<PW::CacheMap>();
  PW::Record r;
  r.contents = PW::Entry{.name = "ghost", .passwd = "x", .uid = 4000, .gid = 4000};
  (*provider)["0:ghost"] = r;
  PW::Helpers::tiedto(provider);
  EXPECT_TRUE(PW::Helpers::istied());
  EXPECT_EQ(PW::getpwnam("ghost")->uid, 4000);
  EXPECT_FALSE(PW::getpwnam("fxalice"));
  PW::Helpers::deinit();
  EXPECT_FALSE(PW::Helpers::tiedto());
  PW::Helpers::init(provider, true);
  EXPECT_TRUE(PW::Helpers::istied());
  EXPECT_TRUE(PW::Helpers::skip_uid_cache());
  PW::Helpers::deinit();
  EXPECT_FALSE(PW::Helpers::istied());
  EXPECT_FALSE(PW::Helpers::skip_uid_cache());

  // Without the uid keys an entry is stored by name only.
  PW::Helpers::no_uid_cache();
  ASSERT_TRUE(PW::getpwnam_noshadow("fxalice"));
  EXPECT_FALSE(PW::Cache::entries().count("2:1001"));
  PW::Helpers::uid_cache();

  // The full build: every account, passwords replaced, first line of a uid wins.
  PW::init_passwdless_pwcache();
  EXPECT_TRUE(PW::Cache::pwcache_inited());
  EXPECT_EQ(PW::Cache::entries().at("0:carol").contents->dir, "fxalice");
  EXPECT_EQ(PW::Cache::entries().at("2:0").contents->name, "root");
  EXPECT_EQ(PW::Cache::entries().at("2:1001").contents->name, "fxalice");

  // pwmksafecache removes passwords that a replaced cache holds.
  PW::CacheMap unsafe;
  PW::Record withpw;
  withpw.contents = PW::Entry{.name = "z", .passwd = "$6$secret"};
  unsafe["0:z"] = withpw;
  PW::Cache::replace(unsafe);
  PW::Cache::is_safe(0);
  PW::Cache::pwmksafecache();
  EXPECT_EQ(PW::Cache::entries().at("0:z").contents->passwd, PW::Cache::PLACEHOLDER);
  EXPECT_EQ(PW::Cache::is_safe(), 1);
  PW::Cache::clear();
  EXPECT_TRUE(PW::Cache::entries().empty());
  EXPECT_FALSE(PW::Cache::pwcache_inited());
}

TEST_F(PwCacheTest, UnreadablePasswdFileGivesNothing) {
  Tavrin::Local euid(Tavrin::seams.geteuid, uid_fn(1001));
  ASSERT_EQ(unlink(root.path("/etc/passwd").c_str()), 0);
  EXPECT_FALSE(PW::getpwnam("fxalice"));
  EXPECT_FALSE(PW::gethomedir("1001"));
  EXPECT_THROW(PW::Helpers::confess("stop"), std::exception);
}
