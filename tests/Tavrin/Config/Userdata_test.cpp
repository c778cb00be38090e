#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "Tavrin/CachedDataStore.hpp"
#include "Tavrin/Config/userdata/Cache.hpp"
#include "Tavrin/Config/userdata/Constants.hpp"
#include "Tavrin/Config/userdata/Load.hpp"
#include "Tavrin/Config/userdata/UpdateCache.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

namespace L = Tavrin::Config::userdata::Load;
namespace K = Tavrin::Config::userdata::Cache;
namespace C = Tavrin::Config::userdata::Constants;
using Tavrin::Local;
using Tavrin::Map;
using Tavrin::Value;
using Tavrin::Test::FixtureRoot;

namespace {

const char* kMain =
    "main_domain: example.com\n"
    "parked_domains:\n  - parked.net\n"
    "addon_domains:\n  addon.org: sub.example.com\n"
    "sub_domains:\n  - sub.example.com\n  - blog.example.com\n";

class Userdata : public ::testing::Test {
 protected:
  void SetUp() override {
    Tavrin::reset_process_state();
    fx.server_config();
    fx.add_account("alice", 1000, 1000);
    ud("main", kMain);
    ud("example.com", "documentroot: /home/alice/public_html/\n");
    ud("example.com_SSL", "documentroot: /home/alice/public_html\n");
    ud("sub.example.com", "documentroot: /home/alice/sub\n");
    ud("sub.example.com_SSL", "documentroot: /home/alice/sub_ssl\n");
  }
  void TearDown() override { Tavrin::reset_process_state(); }
  void ud(const std::string& file, const std::string& yaml, mode_t mode = 0644) {
    fx.write("/var/tavrin/userdata/alice/" + file, yaml, mode);
  }
  std::string dir() const { return fx.path("/var/tavrin/userdata/alice"); }
  static std::string docroot(const Map& m) {
    const Value* v = m.find("documentroot");
    return v ? Tavrin::to_text(*v) : "(none)";
  }
  FixtureRoot fx;
};

TEST_F(Userdata, AddonDomainsReadTheServingSubdomainUnlessSkipped) {
  EXPECT_EQ(docroot(L::load_userdata("alice", "addon.org")), "/home/alice/sub");
  EXPECT_EQ(docroot(L::load_ssl_domain_userdata("alice", "addon.org")), "/home/alice/sub_ssl");
  EXPECT_TRUE(L::load_userdata("alice", "addon.org", C::ADDON_DOMAIN_CHECK_SKIP).empty());
  // One trailing separator goes; a root of its own stays.
  EXPECT_EQ(docroot(L::load_userdata("alice", "example.com")), "/home/alice/public_html");
  ud("root.example.com", "documentroot: /\n");
  EXPECT_EQ(docroot(L::load_userdata("alice", "root.example.com")), "/");
  // The main file is the default; missing files give an empty map.
  EXPECT_EQ(Tavrin::to_text(*L::load_userdata("alice").find("main_domain")), "example.com");
  EXPECT_TRUE(L::load_userdata("alice", "nothere.com").empty());
  EXPECT_TRUE(L::load_userdata("bob", "main").empty());
  EXPECT_THROW(L::load_userdata_domain_or_die("alice", "nothere.com"), Tavrin::Exception);
  EXPECT_THROW(L::load_ssl_domain_userdata_or_die("alice", "parked.net"), Tavrin::Exception);
  EXPECT_EQ(docroot(L::load_userdata_domain_or_die("alice", "sub.example.com")), "/home/alice/sub");
}

TEST_F(Userdata, TheCopyDoesNotChangeTheStore) {
  Map m = L::load_userdata("alice", "example.com");
  m.set("documentroot", Value("/elsewhere"));
  m.set("new", Value(1));
  Map again = L::load_userdata("alice", "example.com");
  EXPECT_EQ(docroot(again), "/home/alice/public_html");
  EXPECT_FALSE(again.contains("new"));
}

TEST_F(Userdata, InvalidNamesRaise) {
  for (const char* bad : {"", ".hidden", "../bob", "a/b", "a b", "x;y"}) {
    EXPECT_THROW(L::load_userdata(bad, "main"), Tavrin::Exception) << bad;
    EXPECT_THROW(L::load_userdata("alice", bad), Tavrin::Exception) << bad;
    EXPECT_THROW(L::user_has_domain("alice", bad), Tavrin::Exception) << bad;
    EXPECT_THROW(L::get_ssl_domains(bad), Tavrin::Exception) << bad;
  }
}

TEST_F(Userdata, UnreadableFilesRaiseOnlyForPermissionErrors) {
  if (!Tavrin::Test::can_drop_privileges()) GTEST_SKIP() << "needs root";
  ud("secret.com", "documentroot: /x\n", 0600);
  int status = Tavrin::Test::run_as_user([] {
    try {
      L::load_userdata("alice", "secret.com");
      return 1;
    } catch (const Tavrin::Exception& e) {
      if (Tavrin::get_string(e).find("secret.com") == std::string::npos) return 2;
    }
    return L::load_userdata("alice", "missing.com").empty() ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(Userdata, DomainKinds) {
  struct Case {
    const char* domain;
    std::optional<std::string> real, type;
    bool parked;
    std::optional<std::string> addon;
  };
  const Case cases[] = {
      {"example.com", "example.com", "main", false, std::nullopt},
      {"Parked.NET", "example.com", "parked", true, std::nullopt},
      {"addon.org", "sub.example.com", "addon", false, "sub.example.com"},
      {"blog.example.com", "blog.example.com", "sub", false, std::nullopt},
      {"other.com", "other.com", std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(L::get_real_domain("alice", c.domain), c.real) << c.domain;
    EXPECT_EQ(L::get_domain_type("alice", c.domain), c.type) << c.domain;
    EXPECT_EQ(L::is_parked_domain("alice", c.domain), c.parked) << c.domain;
    EXPECT_EQ(L::is_addon_domain("alice", c.domain), c.addon) << c.domain;
  }
  auto real = L::load_userdata_real_domain("alice", "addon.org");
  ASSERT_TRUE(real);
  EXPECT_EQ(real->real_domain, "sub.example.com");
  EXPECT_EQ(docroot(real->data), "/home/alice/sub");

  // A given main map is used instead of the file; without a main domain there is no real one,
  // and one that is not a map counts as empty.
  Value other =
      Value::map({{"main_domain", Value("x.org")}, {"parked_domains", Value::list({Value("p.org")})}});
  EXPECT_EQ(L::get_real_domain("alice", "p.org", &other), "x.org");
  Value no_main = Value::map({{"parked_domains", Value::list({Value("p.org")})}});
  EXPECT_EQ(L::get_real_domain("alice", "p.org", &no_main), std::nullopt);
  EXPECT_FALSE(L::load_userdata_real_domain("alice", "p.org", &no_main));
  Value not_a_map = Value::list({Value("x")});
  EXPECT_EQ(L::get_real_domain("alice", "example.com", &not_a_map), std::nullopt);
}

TEST_F(Userdata, DomainListsAndFiles) {
  EXPECT_EQ(L::get_subdomains("alice"), (std::vector<std::string>{"sub.example.com", "blog.example.com"}));
  EXPECT_EQ(L::get_parked_domains("alice"), (std::vector<std::string>{"parked.net"}));
  EXPECT_EQ(L::get_addon_domains("alice"), (std::vector<std::string>{"addon.org"}));
  const std::vector<std::string> all{"example.com", "parked.net", "addon.org", "sub.example.com",
                                     "blog.example.com"};
  EXPECT_EQ(L::get_all_domains_for_user("alice"), all);
  EXPECT_EQ(L::get_all_domains_for_user_ar("alice")->size(), all.size());
  EXPECT_EQ(L::get_ssl_domains("alice"), (std::vector<std::string>{"example.com", "sub.example.com"}));
  EXPECT_THROW(L::get_ssl_domains("alice", Tavrin::Want::Scalar), Tavrin::Exception);

  EXPECT_EQ(L::get_userdata_file_for_domain("alice", "example.com"), dir() + "/example.com");
  EXPECT_TRUE(L::user_has_domain("alice", "example.com"));
  EXPECT_FALSE(L::user_has_domain("alice", "blog.example.com"));
  EXPECT_TRUE(L::user_has_ssl_domain("alice", "sub.example.com"));
  EXPECT_FALSE(L::user_has_ssl_domain("alice", "blog.example.com"));
  Tavrin::Test::make_dirs(dir() + "/odd.com");
  EXPECT_THROW(L::user_has_domain("alice", "odd.com"), Tavrin::Exception);

  EXPECT_TRUE(L::user_exists("alice"));
  EXPECT_FALSE(L::user_exists("bob"));
  fx.write("/var/tavrin/userdata/carol", "not a folder");
  EXPECT_THROW(L::user_exists("carol"), Tavrin::Exception);
}

TEST_F(Userdata, ClearingTheMemoryCopies) {
  auto& cache = Tavrin::CachedDataStore::get_cache();
  L::load_userdata_main("alice");
  L::load_userdata("alice", "sub.example.com");
  L::load_ssl_domain_userdata("alice", "sub.example.com");
  ASSERT_TRUE(cache.count(dir() + "/main"));
  ASSERT_TRUE(cache.count(dir() + "/sub.example.com_SSL"));
  L::clear_memory_cache_for_user_vhost("alice", "sub.example.com");
  EXPECT_FALSE(cache.count(dir() + "/sub.example.com"));
  EXPECT_FALSE(cache.count(dir() + "/sub.example.com_SSL"));
  EXPECT_TRUE(cache.count(dir() + "/main"));
  L::clear_memory_cache_for_user("alice");
  EXPECT_FALSE(cache.count(dir() + "/main"));
}

// --- the domain index --------------------------------------------------------------------

class DomainIndex : public Userdata {
 protected:
  void SetUp() override {
    Userdata::SetUp();
    index = dir() + "/dcache";
  }
  void set_mtime(const std::string& path, time_t t) {
    timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
  }
  static std::vector<std::string> fields(const Map& m, const std::string& domain) {
    std::vector<std::string> out;
    if (const Value* v = m.find(domain))
      for (const auto& f : v->as_list()) out.push_back(Tavrin::to_text(f));
    return out;
  }
  std::string index;
};

TEST_F(DomainIndex, TextLines) {
  Tavrin::Test::write_file(
      index,
      "# comment\n"
      "   # indented comment: a==b\n"
      "example.com: alice==root==main==example.com==/home/alice/public_html==1.2.3.4:80====\n"
      "nofields.com: \n"
      "nocolon.com\n"
      "parked.net: alice==root==parked==example.com==/home/alice/public_html\n");
  Map m = K::load_cache(std::string("alice"));
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"example.com", "parked.net"}));
  EXPECT_EQ(fields(m, "example.com"),
            (std::vector<std::string>{"alice", "root", "main", "example.com", "/home/alice/public_html",
                                      "1.2.3.4:80", "", ""}));
  EXPECT_TRUE(K::load_cache(std::string("bob")).empty());
  EXPECT_THROW(K::load_cache(std::string("tavrin")), Tavrin::Exception);
}

TEST_F(DomainIndex, JsonCopyOnlyWhileFresh) {
  Tavrin::Test::write_file(index, "text.com: alice==root==main\n");
  Tavrin::Test::write_file(index + ".json", R"({"json.com":["alice","root","main"]})");
  const time_t t = Tavrin::now() - 100;
  set_mtime(index, t);
  set_mtime(index + ".json", t);
  EXPECT_EQ(K::load_cache(std::string("alice")).keys(), std::vector<std::string>{"json.com"});
  set_mtime(index + ".json", t - 10);  // older than the index
  EXPECT_EQ(K::load_cache(std::string("alice")).keys(), std::vector<std::string>{"text.com"});
  set_mtime(index + ".json", Tavrin::now() + 1000);  // dated in the future
  EXPECT_EQ(K::load_cache(std::string("alice")).keys(), std::vector<std::string>{"text.com"});
  Tavrin::Test::write_file(index + ".json", "{broken");
  set_mtime(index + ".json", t);
  EXPECT_EQ(K::load_cache(std::string("alice")).keys(), std::vector<std::string>{"text.com"});
}

TEST_F(DomainIndex, MemoryCopyOnlyWhenPermitted) {
  Tavrin::Test::write_file(index, "one.com: alice\n");
  EXPECT_EQ(K::load_cache(std::string("alice"), true).keys(), std::vector<std::string>{"one.com"});
  Tavrin::Test::write_file(index, "two.com: alice\n");
  EXPECT_EQ(K::load_cache(std::string("alice"), true).keys(), std::vector<std::string>{"one.com"});
  EXPECT_EQ(K::load_cache(std::string("alice")).keys(), std::vector<std::string>{"two.com"});
  K::reset_cache();
  EXPECT_EQ(K::load_cache(std::string("alice"), true).keys(), std::vector<std::string>{"two.com"});
}

TEST_F(DomainIndex, FieldLookups) {
  Tavrin::Test::write_file(
      index, "sub.example.com: alice==res==sub==example.com==/home/alice/sub==a==b==c==1==8.1\n");
  fx.write("/etc/userdatadomains", "bobs.com: bob==root==main==bobs.com==/home/bob/public_html\n");
  EXPECT_EQ(K::get_user("alice", "sub.example.com"), "alice");
  EXPECT_EQ(K::get_owner("alice", "sub.example.com"), "res");
  EXPECT_EQ(K::get_domain_type("alice", "sub.example.com"), "sub");
  EXPECT_EQ(K::get_parent_domain("alice", "sub.example.com"), "example.com");
  EXPECT_EQ(K::get_docroot("alice", "sub.example.com"), "/home/alice/sub");
  EXPECT_EQ(K::get_modsecurity_disabled("alice", "sub.example.com"), "1");
  EXPECT_EQ(K::get_docroot("alice", "bobs.com"), std::nullopt);
  EXPECT_EQ(K::get_docroot("bobs.com"), "/home/bob/public_html");
  EXPECT_EQ(K::get_modsecurity_disabled("bobs.com"), std::nullopt);  // short line
  {
    Local<std::function<uid_t()>> euid{Tavrin::seams.geteuid, [] { return uid_t(1000); }};
    EXPECT_THROW(K::get_user("bobs.com"), Tavrin::Exception);
  }
  // Looked up once per process.
  Tavrin::Test::write_file(index, "sub.example.com: bob\n");
  EXPECT_EQ(K::get_user("alice", "sub.example.com"), "alice");
  K::reset_cache();
  EXPECT_EQ(K::get_user("alice", "sub.example.com"), "bob");
}

TEST_F(DomainIndex, CacheFileAndReader) {
  Tavrin::Test::write_file(index, "a.com: alice==x\n#c\nb.com: alice==y\n");
  auto info = K::get_cache_file(std::string("alice"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path, index);
  EXPECT_GT(info->mtime, 0);
  EXPECT_FALSE(K::get_cache_file(std::string("bob")));
  EXPECT_FALSE(K::get_cache_file());  // root without a user: the index of every account
  fx.write("/etc/userdatadomains", "");
  ASSERT_TRUE(K::get_cache_file());
  EXPECT_EQ(K::get_cache_file()->path, fx.path("/etc/userdatadomains"));
  auto r = K::open_cache(std::string("alice"));
  ASSERT_TRUE(r);
  auto e1 = K::read_cache(*r);
  auto e2 = K::read_cache(*r);
  ASSERT_TRUE(e1 && e2);
  EXPECT_EQ(e1->domain, "a.com");
  EXPECT_EQ(e2->fields, (std::vector<std::string>{"alice", "y"}));
  EXPECT_FALSE(K::read_cache(*r));
  K::close_cache(r);
  EXPECT_FALSE(r);
}

TEST_F(DomainIndex, AMissingIndexIsBuiltFromTheUserData) {
  ud("blog.example.com", "documentroot: /home/alice/blog\nphpversion: '8.2'\n");
  fx.add_account("bob", 1001, 1001);
  fx.write("/var/tavrin/userdata/bob/main", "main_domain: bobs.com\n");
  ASSERT_NE(::access(index.c_str(), F_OK), 0);
  auto r = K::open_cache(std::string("alice"));
  ASSERT_TRUE(r);
  std::map<std::string, std::vector<std::string>> got;
  while (auto e = K::read_cache(*r)) got[e->domain] = e->fields;
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got["parked.net"][C::FIELD_DOMAIN_TYPE], "parked");
  EXPECT_EQ(got["parked.net"][C::FIELD_DOCROOT], "/home/alice/public_html");
  EXPECT_EQ(got["addon.org"][C::FIELD_DOMAIN_TYPE], "addon");
  EXPECT_EQ(got["addon.org"][C::FIELD_DOCROOT], "/home/alice/sub");
  EXPECT_EQ(got["blog.example.com"][C::FIELD_PHP_VERSION], "8.2");
  EXPECT_EQ(got["blog.example.com"].size(), C::FIELD_NAMES.size());
  // The JSON copy and the index of every account come with it.
  EXPECT_EQ(K::load_cache(std::string("alice")).size(), 5u);
  EXPECT_EQ(Tavrin::JSON::LoadFile(index + ".json").as_map().size(), 5u);
  EXPECT_EQ(K::get_user("bobs.com"), "bob");
}

}  // namespace
