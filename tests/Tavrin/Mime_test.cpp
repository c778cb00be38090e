// The legacy forwarders of the MIME maps.
#include "Tavrin/Mime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tavrin/API/Mime/Maps.hpp"
#include "Tavrin/Autodie.hpp"
#include "Tavrin/Finally.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "tests/support/Fixture.hpp"
#include "tests/support/Output.hpp"

using namespace Tavrin;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using P = std::pair<std::string, std::string>;
namespace T = Tavrin::Test;
using Tavrin::Test::printed;

namespace {

// An account set up by hand. The members build on one another, root first, then home, then the
// .htaccess path and the guards, so their order of declaration matters.
class LegacyMime : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    T::make_dirs(home + "/public_html");
  }
  void TearDown() override { reset_process_state(); }
  T::FixtureRoot root;
  std::string home = root.path("/home/u");
  std::string htaccess = home + "/public_html/.htaccess";
  Local<std::function<SafeDir::Home::Context()>> home_guard{
      SafeDir::Home::settings.provider,
      SafeDir::Home::fixed({.homedir = home, .abshomedir = home, .uid = "1000"})};
  Local<std::function<std::string()>> no_cache{API::Mime::settings.cache_file, [] { return std::string(); }};
  // Logger lines go to a file inside the fixture root for the length of the test.
  Local<std::optional<std::string>> log_guard{Logger::settings.STD_LOG_FILE,
                                              std::optional<std::string>(root.path("/test_log"))};
};

TEST_F(LegacyMime, ForwardersGiveThePairsOfTheMaps) {
  T::write_file(root.path("/usr/local/apache/conf/mime.types"), "text/plain txt\n");
  T::write_file(root.path("/usr/local/apache/conf/srm.conf"), "AddHandler php-script .php\n");
  auto system = Mime::system_mime();
  EXPECT_EQ(system.size(), API::Mime::system_mimes().size() + 1);
  EXPECT_THAT(system, ::testing::Contains(P{"text/plain", "txt"}));
  // The two kinds of pair run in opposite directions: a MIME pair is (type, extension), a handler
  // pair is (extension, handler), although both directives name the extension last.
  EXPECT_THAT(Mime::system_handlers(), ::testing::Contains(P{".php", "php-script"}));

  std::string out = printed([] {
    EXPECT_THAT(Mime::user_mime(), IsEmpty());  // no .htaccess file: an empty list, not a failure
    EXPECT_THAT(Mime::user_handlers(), IsEmpty());
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(T::read_file(htaccess), "");  // created by the handler reader

  T::write_file(htaccess, "AddType text/x-a .a\nAddHandler cgi-script .cgi\n");
  EXPECT_THAT(Mime::user_mime(), ElementsAre(P{"text/x-a", ".a"}));
  EXPECT_THAT(Mime::user_handlers(), ElementsAre(P{".cgi", "cgi-script"}));
}

TEST_F(LegacyMime, MessageOfAnUnopenableFileIsPrinted) {
  // A folder takes the place of the file, so reading it fails even when the tests run as root,
  // which a permission change would not ensure.
  T::make_dirs(htaccess);
  std::string out = printed([] {
    EXPECT_THAT(Mime::user_mime(), IsEmpty());
    EXPECT_THAT(Mime::user_handlers(), IsEmpty());
  });
  std::size_t first = out.find(htaccess);
  ASSERT_NE(first, std::string::npos) << out;
  // Searching from one past the first hit finds a second mention of the path, so one message that
  // stands for both readers is not enough.
  EXPECT_NE(out.find(htaccess, first + 1), std::string::npos) << "one message from each reader: " << out;
}

}  // namespace

// The API-2 table, the forwarders to the Mime API module and the page functions, on an account
// with three document roots.
#include "Tavrin/API/Mime.hpp"
#include "Tavrin/Api2/Exec.hpp"
#include "Tavrin/Api2/Registry.hpp"
#include "tests/Tavrin/API/MimeFixture.hpp"

namespace {

namespace AM = Tavrin::API::Mime;

// Here htaccess() returns the text of the file under public_html, not its path as in the fixture
// above, and put writes that text.
class LegacyMimeApi : public ::testing::Test {
 protected:
  T::MimeAccount acct;
  std::string htaccess() const { return acct.htaccess(acct.home + "/public_html"); }
  void put(const std::string& text) const { acct.put(acct.home + "/public_html", text); }
};

TEST_F(LegacyMimeApi, TablesNameTheRoleAndFeatures) {
  for (const char* f : {"listmime", "listhandlers", "redirecturlname", "redirectname"}) {
    auto e = Mime::api2(f);
    ASSERT_TRUE(e) << f;
    EXPECT_EQ(to_text(*e->find("needs_role")), AM::ROLE);
    EXPECT_TRUE(truthy(*e->find("allow_demo"))) << f;
  }
  // These two entries also ask for an account feature, in contrast to the role checked in the
  // loop.
  EXPECT_EQ(to_text(*Mime::api2("listredirects")->find("needs_feature")), AM::FEATURE_REDIRECTS);
  EXPECT_EQ(to_text(*Mime::api2("list_hotlinks")->find("needs_feature")), AM::FEATURE_HOTLINK);
  // add_mime can be called as a function but has no API-2 entry, so the lookup has to come back
  // empty.
  EXPECT_FALSE(Mime::api2("add_mime"));
  for (const char* f : {"add_redirect", "del_redirect"}) {
    const Value* e = Mime::api1().find(f);
    ASSERT_TRUE(e && e->is_map()) << f;
    EXPECT_EQ(to_text(*e->as_map().find("legacy_function")), "2");
    // The entry must hold something callable and not just a function name.
    EXPECT_TRUE(Api2::as_code(*e->as_map().find("function"))) << f;
  }
}

TEST_F(LegacyMimeApi, ForwardersReachTheApiAndPrintUnlessQuiet) {
  std::string out = printed([] { Mime::add_mime("text/x-a", ".a"); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(htaccess(), "AddType text/x-a .a\n");
  // Without the quiet option the bridge prints the error.
  out = printed([] { Mime::add_mime("bad type", ".b"); });
  EXPECT_THAT(out, HasSubstr("not valid"));
  // The argument order differs from add_mime: the extension comes first here, yet the directive is
  // still written with the handler first.
  Mime::add_handler(".h", "cgi-script");
  EXPECT_THAT(htaccess(), HasSubstr("AddHandler cgi-script .h\n"));

  // The old options choose the other kind; every record has ext as well.
  auto user = Mime::api2_listmime(Map{{"system", Value("no")}});
  // system=no selects the account's own types, and the only one is the text/x-a added above; the
  // type that was refused left no record.
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(to_text(*user[0].as_map().find("ext")), ".a");
  auto both_no = Mime::api2_listmime(Map{{"system", Value("no")}, {"user", Value("no")}});
  EXPECT_EQ(both_no.size(), 1u) << "system=no wins";
  auto system = Mime::api2_listmime(Map{{"user", Value("no")}});
  EXPECT_GT(system.size(), 5u);
  // With neither option given the list is empty, so a caller has to rule out one kind to get the
  // other.
  EXPECT_TRUE(Mime::api2_listmime(Map{}).empty());
  EXPECT_EQ(Mime::api2_listhandlers(Map{{"system", Value("no")}}).size(), 1u);

  // A type is deleted by its name, a handler by its extension. With both gone the file holds no
  // leftover lines.
  Mime::del_mime("text/x-a");
  Mime::del_handler(".h");
  EXPECT_EQ(htaccess(), "");
}

TEST_F(LegacyMimeApi, RedirectForwardersAndPageFunctions) {
  Map added = Mime::add_redirect("/old", "permanent", "http://b.example/new", "", "", "");
  // On failure the error text of the reply is printed, which says more than the differing status.
  ASSERT_EQ(to_text(*added.find("status")), "1") << to_text(*added.find("error"));
  EXPECT_EQ(to_text(*added.find("statusmsg")), std::string(HttpUtils::Htaccess::INSTALL_OK));
  // Only the redirects of every domain are listed by the page function.
  Map sub = Mime::add_redirect("/x", "temp", "http://c.example/", "sub.example.com", "1", "");
  ASSERT_EQ(to_text(*sub.find("status")), "1") << to_text(*sub.find("error"));
  auto listed = Mime::listredirects();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.begin()->first, "/old");
  // The target and the kind are joined by a space into one string, with the source path as the
  // key.
  EXPECT_EQ(listed.begin()->second, "http://b.example/new permanent");
  // The API-2 function counts both redirects, including the one for the subdomain that the page
  // function left out.
  EXPECT_GE(Mime::api2_listredirects({}).size(), 2u);

  // Through the API-2 executor, as the registry holds it.
  auto d = Api2::Exec::api2_preexec("Mime", "redirectname");
  // Runs in two steps: preexec finds the entry for the function, and exec needs that entry to call
  // it.
  ASSERT_TRUE(d);
  auto reply = Api2::Exec::api2_exec("Mime", "redirectname", *d, Value(Map{{"domain", Value(".*")}}));
  ASSERT_TRUE(reply.data.is_list()) << Api2::Exec::error_text();
  // The domain ".*" stands for every domain and is shown as a label.
  EXPECT_EQ(to_text(*reply.data.as_list()[0].as_map().find("domain")), AM::LABEL_ALL_DOMAINS);

  Map removed = Mime::del_redirect("/old", "", "");
  EXPECT_EQ(to_text(*removed.find("status")), "1") << to_text(*removed.find("error"));
  // The subdomain redirect was not deleted; the list is empty because this function never showed
  // it.
  EXPECT_TRUE(Mime::listredirects().empty());

  put("Redirect permanent /a http://d.example/\nRedirectMatch temp ^/m$ http://e.example/\n");
  auto old = Mime::_listredirects();
  ASSERT_EQ(old.size(), 2u);
  // The pattern ^/m$ is listed under "/m", so the anchors are stripped from a RedirectMatch
  // source.
  EXPECT_EQ(to_text(*old["/m"].find("dest")), "http://e.example/");
  EXPECT_EQ(to_text(*old["/a"].find("kind")), "permanent");
}

TEST_F(LegacyMimeApi, HotlinkPageFunctionsReadWhatAddHotlinkWrites) {
  ::unlink((acct.home + "/public_html/.htaccess").c_str());
  EXPECT_EQ(Mime::hotlinkingenabled(), AM::HOTLINK_DISABLED);
  EXPECT_NE(::access((acct.home + "/public_html/.htaccess").c_str(), F_OK), 0) << "not created";
  std::string urls = printed([] { Mime::gethotlinkurls(); });
  // With no hotlink rules yet, the page offers the account's own domains, and the extensions below
  // are likewise the defaults.
  EXPECT_THAT(urls, HasSubstr("http://example.com\nhttp://parked.net\n"));
  EXPECT_THAT(urls, HasSubstr("http://www.sub.example.com\n"));
  EXPECT_EQ(printed([] { Mime::gethotlinkext(); }), AM::DEFAULT_HOTLINK_EXTENSIONS);

  std::string out = printed([] {
    // The addresses are separated by newlines and the extensions by spaces; the last argument
    // allows requests without a referer.
    EXPECT_EQ(Mime::add_hotlink("http://example.com/\nhttp://www.example.com", "png gif",
                                "http://example.com/x.png", "1"),
              1);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(Mime::hotlinkingenabled(), AM::HOTLINK_ENABLED);
  // Once rules exist, the stored addresses replace the suggested ones entirely.
  EXPECT_EQ(printed([] { Mime::gethotlinkurls(); }), "http://example.com\nhttp://www.example.com\n");
  EXPECT_EQ(printed([] { Mime::linkallownull(); }), AM::CHECKED);
  // "png gif" went in with a space and is read back with a comma.
  EXPECT_EQ(printed([] { Mime::gethotlinkext(); }), "png,gif");
  EXPECT_EQ(printed([] { Mime::gethotlinkrurl(); }), "http://example.com/x.png");
  auto listed = Mime::api2_list_hotlinks();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(to_text(*listed[0].as_map().find("extensions")), "png,gif");

  Mime::del_hotlink();
  EXPECT_EQ(Mime::hotlinkingenabled(), AM::HOTLINK_DISABLED);
  // After the deletion the box is unchecked and the redirect address is empty, so nothing of the
  // old rules is read back.
  EXPECT_EQ(printed([] { Mime::linkallownull(); }), "");
  EXPECT_EQ(printed([] { Mime::gethotlinkrurl(); }), "");
}

TEST(LegacyMimeFeature, HotlinkPageFunctionsNeedTheFeature) {
  T::MimeAccount acct("FEATURE-HOTLINK=0\n");
  // The referer condition is there so that the empty answers come from the feature being off. With
  // the feature on, even an account without the file gets suggested addresses and extensions.
  acct.put(acct.home + "/public_html", "RewriteCond %{HTTP_REFERER} !^$\n");
  EXPECT_EQ(Mime::hotlinkingenabled(), "");
  EXPECT_EQ(printed([] {
              Mime::gethotlinkurls();
              Mime::linkallownull();
              Mime::gethotlinkext();
              Mime::gethotlinkrurl();
            }),
            "");
}

}  // namespace
