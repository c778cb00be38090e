#include "Tavrin/Tavrin.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Tavrin/API.hpp"
#include "Tavrin/API/Fileman.hpp"
#include "Tavrin/Conf.hpp"
#include "Tavrin/Config/LoadTnConf.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Fileman/Mime.hpp"
#include "Tavrin/Form/Account.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Locale/AccountContext.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Security/Authz.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin {
namespace {

constexpr uid_t kAliceUid = 2001;

// The fixture's password file as the account context's password lookups.
std::optional<PasswdEntry> fixture_entry(const std::string& passwd,
                                         const std::function<bool(const PasswdEntry&)>& match) {
  std::ifstream in(passwd);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, ':')) f.push_back(part);
    if (f.size() < 7) continue;
    PasswdEntry e{
        f[0], static_cast<uid_t>(std::stoul(f[2])), static_cast<gid_t>(std::stoul(f[3])), f[4], f[5], f[6]};
    if (match(e)) return e;
  }
  return std::nullopt;
}

// Sets or unsets an environment variable for the test's duration.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct AccountContextTest : ::testing::Test {
  ::Tavrin::Test::FixtureRoot root;
  Local<ContextSettings> settings{context_settings};
  Local<std::function<uid_t()>> euid{seams.geteuid, [] { return kAliceUid; }};
  Local<std::function<uid_t()>> ruid{seams.getuid, [] { return kAliceUid; }};
  EnvVar remote_user{"REMOTE_USER", "alice"};
  EnvVar http_host{"HTTP_HOST", "panel.example:2083"};
  EnvVar session_theme{"TNSESSIONTHEME", nullptr};
  EnvVar home{"HOME", nullptr}, user_env{"USER", nullptr}, tmpdir{"TMPDIR", nullptr};
  ::Tavrin::Test::FixtureRoot::Account alice;

  void SetUp() override {
    reset_process_state();
    std::string passwd = root.path("/etc/passwd");
    context_settings.getpwnam_noshadow = [passwd](std::string_view name) {
      return fixture_entry(passwd, [&](const PasswdEntry& e) { return e.user == name; });
    };
    context_settings.getpwuid_noshadow = [passwd](uid_t uid) {
      return fixture_entry(passwd, [&](const PasswdEntry& e) { return e.uid == uid; });
    };
    context_settings.gethostname = [] { return std::string("server.example"); };
    context_settings.global_cache_data = [](std::string_view cache, std::string_view key) {
      return cache == "tavrin" && key == "dnssec_is_supported";
    };
    root.server_config();
    root.append_line("/etc/passwd", "root:x:0:0:root:" + root.path("/root") + ":/bin/bash");
    alice = root.add_account(
        "alice", kAliceUid, kAliceUid,
        "DNS=alice.test\nDNS1=two.test\nDNS2=three.test\nBWLIMIT=unlimited\nFEATURELIST=pro\n"
        "FEATURE-SPECIAL=0\nRS=lumen\n");
    root.write("/var/tavrin/features/default", "filemanager=1\nssh=1\ndnssec=1\nsslinstall=1\nspecial=1\n");
    root.write("/var/tavrin/features/pro", "ssh = 0\nbackup=1\n");
    root.write("/var/tavrin/features/all_accounts", "webdisk=1\nftp=0\n");
    make_dirs(alice.home + "/tmp");
    // Lists dated now would not count towards the newest list time yet.
    for (const char* list : {"default", "pro", "all_accounts"}) {
      struct timeval tv[2] = {{now() - 100, 0}, {now() - 100, 0}};
      ::utimes(root.path(std::string("/var/tavrin/features/") + list).c_str(), tv);
    }
  }
  void TearDown() override { reset_process_state(); }
  static void make_dirs(const std::string& p) { ::Tavrin::Test::make_dirs(p); }
};

List texts(std::initializer_list<const char*> items) {
  List l;
  for (const char* i : items) l.push_back(Value(i));
  return l;
}

TEST_F(AccountContextTest, InittnSetsUpThePackageState) {
  inittn(std::string("alice"));
  EXPECT_EQ(user, "alice");
  EXPECT_EQ(authuser, "alice");
  EXPECT_EQ(homedir.get(), alice.home);
  EXPECT_EQ(abshomedir, resolvesymlinks(alice.home));
  EXPECT_EQ(rootlogin, 0);
  EXPECT_EQ(httphost, "panel.example");
  EXPECT_STREQ(std::getenv("HOME"), alice.home.c_str());
  EXPECT_STREQ(std::getenv("USER"), "alice");
  EXPECT_EQ(std::string(std::getenv("TMPDIR")), alice.home + "/tmp");
  EXPECT_EQ(USERDATA.find("uid")->as_int(), kAliceUid);
  EXPECT_EQ(to_text(*USERDATA.find("pass")), "x");
  ASSERT_TRUE(TNDATA);
  EXPECT_EQ(to_text(*TNDATA->find("BWLIMIT")), "0");
  EXPECT_EQ(to_text(*TNDATA->find("DNS")), "alice.test");
  EXPECT_EQ(*DOMAINS, texts({"alice.test", "three.test", "two.test"}));
  EXPECT_EQ(TNDATA->find("DOMAINS")->list_ptr(), DOMAINS) << "the record and the context share the list";
  EXPECT_EQ(to_text(*TNVAR.find("debug")), "0");
  EXPECT_EQ(FEATURE_CACHE_MTIME, now() - 100);
  // The other modules read the same context.
  EXPECT_EQ(SafeDir::Home::current().homedir, alice.home);
  EXPECT_EQ(Locale::account_context().user(), "alice");
  EXPECT_EQ(API::Account::checks.user(), "alice");
  EXPECT_FALSE(truthy(Value(Form::Account::demo()))) << "not a demo account: uploads are allowed";
  EXPECT_EQ(Form::Account::settings.user(), "alice");
  EXPECT_EQ(to_text(*Form::Account::server_config().find("file_upload_must_leave_bytes")), "5");

  // A second set-up (the record is memoized) does not add the main domain again.
  inittn(std::string("alice"));
  EXPECT_EQ(*DOMAINS, texts({"alice.test", "three.test", "two.test"}));
}

// The modules around the context take their answers from it once it is installed, and get
// their own answers back when it is forgotten.
TEST_F(AccountContextTest, InstallsItsAnswersAndForgettingPutsTheOldOnesBack) {
  namespace Authz = Security::Authz;
  EXPECT_EQ(Authz::settings.context_user(), std::nullopt);
  EXPECT_FALSE(Authz::settings.hasfeature("filemanager"));
  EXPECT_FALSE(Fileman::Mime::settings.theme);
  EXPECT_FALSE(API::Fileman::settings.form);
  EXPECT_FALSE(Form::Account::settings.displayquota);  // no upload space before the context
  inittn(std::string("alice"));
  EXPECT_EQ(Authz::settings.context_user(), "alice");
  EXPECT_TRUE(Authz::settings.hasfeature("filemanager"));
  EXPECT_FALSE(Authz::settings.hasfeature("ssh"));
  EXPECT_EQ(Fileman::Mime::settings.theme(), "lumen");
  ASSERT_TRUE(API::Fileman::settings.form);
  EXPECT_TRUE(Form::Account::settings.displayquota);
  _reset_account_context();
  EXPECT_EQ(Authz::settings.context_user(), std::nullopt);
  EXPECT_FALSE(Authz::settings.hasfeature("filemanager"));
  EXPECT_FALSE(Fileman::Mime::settings.theme);
  EXPECT_FALSE(API::Fileman::settings.form);
  EXPECT_FALSE(API::Fileman::settings.cookie);
  EXPECT_FALSE(Form::Account::settings.displayquota);
}

TEST_F(AccountContextTest, HasfeatureTable) {
  inittn(std::string("alice"));
  struct Case {
    const char* feature;
    int on;
  } cases[] = {
      {"", 1},             // no name
      {"0", 1},            // a false name
      {"filemanager", 1},  // on in the default list
      {"ssh", 0},          // switched off by the account's own list
      {"backup", 1},       // added by the account's own list
      {"webdisk", 1},      // added by the list of every account
      {"ftp", 1},          // that list cannot switch anything off; a missing key counts as on
      {"nosuch", 1},       // in no list
      {"special", 0},      // the record's own key wins over the lists
      {"dnssec", 1},       // on, and the global cache says the server supports it
      {"sslinstall", 0},   // on, but the global cache does not confirm it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feature);
    EXPECT_EQ(hasfeature(c.feature), c.on);
  }
  context_settings.what_disables["spamassassin"] = [] { return true; };
  EXPECT_EQ(hasfeature("spamassassin"), 0);
  context_settings.what_disables.erase("spamassassin");
  EXPECT_THROW(hasfeature("spamassassin"), Exception);
}

TEST_F(AccountContextTest, AdministratorLogin) {
  Local<std::function<uid_t()>> root_euid{seams.geteuid, [] { return uid_t(0); }};
  Local<std::function<uid_t()>> root_ruid{seams.getuid, [] { return uid_t(500); }};
  inittn(std::string("root"));
  EXPECT_EQ(rootlogin, 1);
  EXPECT_EQ(homedir.get(), tavrinhomedir());
  EXPECT_EQ(to_text(*USERDATA.find("home")), tavrinhomedir());
  EXPECT_STREQ(std::getenv("HOME"), tavrinhomedir().c_str());
  ASSERT_EQ(DOMAINS->size(), 1u);
  EXPECT_TRUE(DOMAINS->front().is_undef());
  EXPECT_EQ(hasfeature("style"), 1);
  EXPECT_EQ(hasfeature("UPDATES"), 1);
  EXPECT_EQ(hasfeature("filemanager"), 0);
  EXPECT_TRUE(isreseller());

  // The product's own account serves the server's host name as its one domain.
  root.append_line("/etc/passwd", "tavrin:x:32001:32001::" + root.path("/var/tavrin") + ":/bin/false");
  Local<std::function<uid_t()>> product_euid{seams.geteuid, [] { return uid_t(32001); }};
  inittn(std::string("tavrin"));
  EXPECT_EQ(rootlogin, 1);
  EXPECT_EQ(to_text(*TNDATA->find("DNS")), "server.example");
  EXPECT_EQ(*DOMAINS, texts({"server.example"}));
}

TEST_F(AccountContextTest, WhoTheContextIsFor) {
  {
    // The argument names the user; the authenticated name stays REMOTE_USER's.
    root.add_account("bob", 2002, 2002);
    Local<std::function<uid_t()>> bob{seams.geteuid, [] { return uid_t(2002); }};
    inittn(std::string("bob"));
    EXPECT_EQ(user, "bob");
    EXPECT_EQ(authuser, "alice");
  }
  {
    // No argument: REMOTE_USER.
    inittn(std::nullopt);
    EXPECT_EQ(user, "alice");
  }
  {
    // A name with a character no user name holds: the effective uid's account.
    inittn(std::string("../alice"));
    EXPECT_EQ(user, "alice");
  }
  {
    // A webmail process without a user name takes the effective uid's account.
    EnvVar none{"REMOTE_USER", nullptr};
    Local<std::string> app{appname(), std::string("webmail")};
    inittn(std::nullopt);
    EXPECT_EQ(user, "alice");
  }
  {
    // The password entry's uid differs from the effective uid: the effective uid's home.
    root.add_account("carol", 2003, 2003);
    inittn(std::string("carol"));
    EXPECT_EQ(homedir.get(), alice.home);
  }
}

TEST_F(AccountContextTest, SetUpFailures) {
  EXPECT_THROW(inittn(std::string("nobody-here")), Exception);
  // A password entry without a user file: refused for an ordinary user...
  root.add_account("dave", 2004, 2004);
  ::unlink(root.path("/var/tavrin/users/dave").c_str());
  Local<std::function<uid_t()>> dave{seams.geteuid, [] { return uid_t(2004); }};
  EXPECT_THROW(inittn(std::string("dave")), Exception);
  // ... and an empty record for a reseller.
  root.write("/var/tavrin/resellers", "dave:all\n");
  reset_process_state();
  inittn(std::string("dave"));
  EXPECT_TRUE(TNDATA->find("FEATURE-FILEMANAGER") != nullptr);
  EXPECT_TRUE(isreseller());
}

TEST_F(AccountContextTest, ThemesAndFeatureListNames) {
  struct Case {
    const char* rs;
    std::string expected;
  } cases[] = {
      {"lumen", "lumen"},
      {"oldmail", "mailonly"},  // ends in "mail": the mail-only default
      {"mailonly", "mailonly"},
      {"retro", Conf().tavrin_theme()},  // neither listed nor usable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rs);
    root.write_user_file("alice", std::string("DNS=alice.test\nRS=") + c.rs + "\n");
    reset_process_state();
    inittn(std::string("alice"));
    EXPECT_EQ(to_text(*TNDATA->find("RS")), c.expected);
  }
  // A feature-list name that would leave the feature-list folder is cleaned.
  root.write_user_file("alice", "DNS=alice.test\nFEATURELIST=../pro\n");
  reset_process_state();
  inittn(std::string("alice"));
  EXPECT_EQ(to_text(*TNDATA->find("FEATURELIST")), "..pro");
  EXPECT_EQ(hasfeature("ssh"), 1);

  // A session theme applies to resellers only, and only as a plain name.
  EnvVar theme{"TNSESSIONTHEME", "glass"};
  reset_process_state();
  inittn(std::string("alice"));
  EXPECT_NE(to_text(*TNDATA->find("RS")), "glass");
  root.write("/var/tavrin/resellers", "alice:\n");
  for (auto [value, expected] : {std::pair{"glass", "glass"}, std::pair{"../../etc", "lumen"}}) {
    EnvVar t{"TNSESSIONTHEME", value};
    reset_process_state();
    inittn(std::string("alice"));
    EXPECT_EQ(to_text(*TNDATA->find("RS")), expected);
  }
}

TEST_F(AccountContextTest, HomeFolderFollowsTheEffectiveUid) {
  // A root process keeps the home folder behind an accessor.
  Local<std::function<uid_t()>> real_root{seams.getuid, [] { return uid_t(0); }};
  inittn(std::string("alice"));
  ASSERT_TRUE(homedir.tie);
  EXPECT_EQ(homedir.get(), alice.home);
  root.add_account("erin", 2005, 2005);
  Local<std::function<uid_t()>> erin{seams.geteuid, [] { return uid_t(2005); }};
  EXPECT_EQ(homedir.get(), root.path("/home/erin"));
  homedir.set(std::string("/elsewhere"));
  EXPECT_EQ(homedir.get(), "/elsewhere");
}

TEST_F(AccountContextTest, ServerConfigurationAccessorWritesThroughTheSharedMap) {
  inittn(std::string("alice"));
  EXPECT_EQ(to_text(CONF->FETCH("server_locale")), "en");
  CONF->STORE("enable_api_log", Value(1));
  EXPECT_TRUE(truthy(*Config::LoadTnConf::loadtnconf_not_copy()->find("enable_api_log")));
  EXPECT_TRUE(truthy(*Config::LoadTnConf::loadtnconf()->find("enable_api_log")));
  EXPECT_TRUE(API::Account::checks.api_log_enabled());
  CONF->DELETE("enable_api_log");
  EXPECT_FALSE(CONF->EXISTS("enable_api_log"));
  std::vector<std::string> keys;
  for (auto k = CONF->FIRSTKEY(); k; k = CONF->NEXTKEY()) keys.push_back(*k);
  EXPECT_EQ(keys.size(), Config::LoadTnConf::loadtnconf_not_copy()->size());
  CONF->CLEAR();
  EXPECT_TRUE(CONF->FETCH("server_locale").is_undef());
  EXPECT_FALSE(Config::LoadTnConf::loadtnconf_not_copy()->empty()) << "clearing the accessor loads nothing";
}

TEST_F(AccountContextTest, SmallHelpers) {
  EnvVar cookie{"HTTP_COOKIE", "showdotfiles=1; session_locale=de"};
  loadcookies();
  EXPECT_EQ(to_text(*cookies.find("session_locale")), "de");
  EXPECT_EQ(current_username(), "alice");  // from the effective uid before inittn
  inittn(std::string("alice"));
  EXPECT_EQ(current_username(), "alice");
  // What the file-manager API reads of the context.
  EXPECT_EQ(API::Fileman::settings.cookie("showdotfiles"), "1");
  EXPECT_EQ(API::Fileman::settings.cookie("absent"), std::nullopt);
  FORM.set("dir", Value("public_html"));
  EXPECT_EQ(to_text(*API::Fileman::settings.form().find("dir")), "public_html");
  EXPECT_EQ(API::Fileman::settings.user_name(kAliceUid), "alice");
  EXPECT_EQ(set_api_error("", "Fileman"), 0);
  EXPECT_EQ(to_text(*TNERROR.find("Fileman")), "Unknown error");
  set_api_error("broken", std::nullopt, "Tavrin::Mime::Redirect");
  EXPECT_EQ(to_text(*TNERROR.find("mime")), "broken");
  EXPECT_FALSE(resolvesymlinks(alice.home + "/no/such"));
}

// A module whose functions need a role, a feature or a non-demo account.
API::Module requirements_module() {
  API::Module m;
  API::Table t;
  t.entries["open"].allow_demo = true;
  t.entries["needs_ssh"].needs_feature = "ssh";
  t.entries["needs_backup"].needs_feature = "backup";
  t.entries["needs_mail"].needs_role = "MailReceive";
  t.entries["plain"] = {};
  m.table = t;
  for (const char* f : {"open", "needs_ssh", "needs_backup", "needs_mail", "plain"})
    m.functions[f] = [](Args&, Result&) { return Value(1); };
  return m;
}

TEST_F(AccountContextTest, RequirementRefusalsThroughTheCallFrame) {
  root.write("/var/tavrin/disabled_roles", "# roles this server lacks\nMailReceive\n");
  API::Registry::add("ReqTest", requirements_module);
  inittn(std::string("alice"));
  struct Case {
    const char* function;
    int status;
  } cases[] = {{"open", 1}, {"needs_ssh", 0}, {"needs_backup", 1}, {"needs_mail", 0}, {"plain", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    auto result = API::execute("ReqTest", c.function);
    EXPECT_EQ(result->status(), c.status) << result->errors_as_string();
  }
  EXPECT_NE(API::execute("ReqTest", "needs_ssh")->errors_as_string().find("ssh"), std::string::npos);
  // A demo account may call only what allows demo accounts.
  root.write_user_file("alice", "DNS=alice.test\nDEMO=1\n");
  reset_process_state();
  API::Registry::add("ReqTest", requirements_module);
  inittn(std::string("alice"));
  EXPECT_EQ(API::execute("ReqTest", "open")->status(), 1);
  EXPECT_EQ(API::execute("ReqTest", "plain")->status(), 0);
  API::Registry::remove("ReqTest");
}

}  // namespace
}  // namespace Tavrin
