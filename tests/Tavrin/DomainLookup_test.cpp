/*
 * Checks how an account's domains map to document roots, parked and subdomain lists, local paths
 * and API replies. Each test runs on a fresh fixture root in which the account alice has two
 * sources: user-data files in YAML, one per domain plus "main", and a one-line-per-domain index
 * named dcache. The two differ on purpose, so an answer shows which source it came from. Several
 * lookups keep their result for the process, so a test that changes the data must drop the caches
 * before it can see the change.
 */
#include "Tavrin/DomainLookup.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Api2/Exec.hpp"
#include "Tavrin/Domain/Authz.hpp"
#include "Tavrin/DomainLookup/DocRoot.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Shared.hpp"
#include "Tavrin/Tavrin.hpp"
#include "tests/support/Fixture.hpp"

namespace D = Tavrin::DomainLookup;
using Tavrin::Local;
using Tavrin::Map;
using Tavrin::Value;
using Tavrin::Test::FixtureRoot;

namespace {

// Builds the account anew for each test and clears the process-wide state on both sides of it,
// because the lookups keep results beyond a single call.
class DomainLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tavrin::reset_process_state();
    Tavrin::_reset_account_context();
    fx.server_config();
    home = fx.add_account("alice", 1000, 1000).home;
    fx.add_account("bob", 1001, 1001);
    // Here addon.org is tied to the subdomain that serves it. The domain addon2.org is left out,
    // so it can be found through the index alone.
    ud("main",
       "main_domain: example.com\n"
       "parked_domains:\n  - parked.net\n"
       "addon_domains:\n  addon.org: sub.example.com\n"
       "sub_domains:\n  - sub.example.com\n  - blog.example.com\n");
    ud("example.com", "documentroot: " + home + "/www/\n");
    ud("sub.example.com", "documentroot: " + home + "/sub\n");
    write_index("");
  }
  // Results cached from this fixture's files would otherwise reach the next test, whose root is a
  // different one.
  void TearDown() override {
    Tavrin::_reset_account_context();
    Tavrin::reset_process_state();
  }
  void ud(const std::string& file, const std::string& yaml) {
    fx.write("/var/tavrin/userdata/alice/" + file, yaml);
  }
  // Writes the whole index again, with extra as further lines at its end. For addon.org the line
  // is "addon.org: alice==root==addon==example.com==" followed by the home and "/sub": owner,
  // type, the domain it belongs to and the root are parted by "==".
  void write_index(const std::string& extra) {
    auto line = [&](const std::string& d, const std::string& type, const std::string& root) {
      return d + ": alice==root==" + type + "==example.com==" + home + root + "\n";
    };
    fx.write("/var/tavrin/userdata/alice/dcache",
             line("example.com", "main", "/www") + line("parked.net", "parked", "/www") +
                 line("addon.org", "addon", "/sub") + line("addon2.org", "addon", "/addon2") +
                 line("sub.example.com", "sub", "/sub") + line("blog.example.com", "sub", "/blog") +
                 line("deep.addon.org", "sub", "/deep") + extra);
  }
  FixtureRoot fx;
  std::string home;
  // The process appears to run as uid 1000, the one given to alice, until the fixture is
  // destroyed.
  Local<std::function<uid_t()>> euid{Tavrin::seams.geteuid, [] { return uid_t(1000); }};
};

TEST_F(DomainLookupTest, DocumentRoots) {
  struct Case {
    const char* domain;
    std::string root;
  };
  const Case cases[] = {
      {"example.com", "/www"},          // its own user-data file, trailing "/" removed
      {"EXAMPLE.COM", "/www"},          // lower-cased first
      {"addon.org", "/sub"},            // the file of the subdomain that serves it
      {"addon2.org", "/addon2"},        // no file: its root as an addon domain in the index
      {"unknown.org", "/public_html"},  // neither: the public web folder
      {"../bob", "/public_html"},       // never read as a file name
  };
  // The expected roots are below the account's home, so "../bob" has to end in alice's own
  // public_html and not in anything of bob's.
  for (const auto& c : cases) EXPECT_EQ(D::getdocroot(c.domain), home + c.root) << c.domain;

  auto pair = D::getdocroot_with_relative("addon.org");
  EXPECT_EQ(pair.docroot, home + "/sub");
  EXPECT_EQ(pair.relative, "sub");

  // The home folder set here moves the fallback for an unknown domain. It is unset again below, so
  // that the remaining checks work with the account's own home.
  Tavrin::homedir.set("/custom/home");
  EXPECT_EQ(D::getdocroot("unknown.org"), "/custom/home/public_html");
  Tavrin::homedir.set(std::nullopt);

  // The list is a set of folders, so domains that share a root count once: example.com and
  // parked.net both give "/www", addon.org and sub.example.com both give "/sub", and two entries
  // remain. The map that follows has one entry per domain, four in all. It leaves out
  // blog.example.com, addon2.org and deep.addon.org, which have no user-data file and no link to
  // one.
  EXPECT_EQ(D::getdocrootlist("alice"), (std::set<std::string>{home + "/www", home + "/sub"}));
  EXPECT_EQ(Tavrin::JSON::canonical_dump(Value(D::DocRoot::getdocroots("alice"))),
            Tavrin::JSON::canonical_dump(Value(Map{{"addon.org", Value(home + "/sub")},
                                                   {"example.com", Value(home + "/www")},
                                                   {"parked.net", Value(home + "/www")},
                                                   {"sub.example.com", Value(home + "/sub")}})));
}

TEST_F(DomainLookupTest, ParkedAndSubdomainMaps) {
  // Index lines of type parked and addon are grouped under the domain they belong to. All of them
  // name example.com, so there is one key, and its entries keep the order of the index.
  const Map& multi = D::getmultiparked();
  ASSERT_EQ(multi.keys(), std::vector<std::string>{"example.com"});
  EXPECT_EQ(D::getparked("example.com").keys(),
            (std::vector<std::string>{"parked.net", "addon.org", "addon2.org"}));
  // A parked domain has nothing parked on it, and asking gives an empty map, not an error.
  EXPECT_TRUE(D::getparked("parked.net").empty());

  const Map& subs = D::listsubdomains();
  // The first label is joined to the rest by an underscore, so sub.example.com becomes
  // "sub_example.com". The domain deep.addon.org keeps its dot before "org" and becomes
  // "deep_addon.org".
  EXPECT_EQ(subs.keys(), (std::vector<std::string>{"sub_example.com", "blog_example.com", "deep_addon.org"}));
  EXPECT_EQ(Tavrin::to_text(*subs.find("deep_addon.org")), home + "/deep");

  // Built once: a changed index is seen only after the caches are forgotten.
  write_index("late.net: alice==root==parked==example.com==" + home + "/late\n");
  // The parked map was already built by the calls above, so the new line in the index is not seen
  // yet.
  EXPECT_FALSE(D::getparked("example.com").contains("late.net"));
  D::flushmultiparked();
  EXPECT_TRUE(D::getparked("example.com").contains("late.net"));
}

TEST_F(DomainLookupTest, UrlsToLocalPaths) {
  struct Case {
    const char* url;
    bool ok;
    std::string path, protocol;
  };
  const Case cases[] = {
      {"/images//a.png/", true, "/www/images/a.png", "http"},  // path only: the main domain
      {"  https://sub.example.com//x/", true, "/sub/x", "https"},
      {"http://ADDON.org", true, "/sub", "http"},
      {"http://evil.com/x", false, "", ""},               // not the account's domain
      {"http://.*/x", true, "/public_html/x", "http"},    // a wildcard host
      {"http://example.com/a/../../etc", false, "", ""},  // climbs out of the root
  };
  // A refused URL leaves both the path and the protocol empty, so a caller cannot pick up half an
  // answer.
  for (const auto& c : cases) {
    auto r = D::resolve_url_to_localpath(c.url);
    EXPECT_EQ(r.ok, c.ok) << c.url;
    EXPECT_EQ(r.localpath, c.ok ? home + c.path : "") << c.url;
    EXPECT_EQ(r.protocol, c.protocol) << c.url;
  }
  // A URL with an empty host is thrown out as malformed, unlike a foreign domain, which only gives
  // a result that is not ok.
  EXPECT_THROW(D::resolve_url_to_localpath("http:///x"), Tavrin::Exception);
  EXPECT_FALSE(Tavrin::Domain::Authz::user_controls_domain(""));
}

TEST_F(DomainLookupTest, BaseDomainsAndApi2) {
  // The domains set here are merged with those of the account. As example.com is in both it counts
  // once, and subdomains are left out, so the sorted result has five names.
  Tavrin::DOMAINS = std::make_shared<Tavrin::List>(Tavrin::List{Value("example.com"), Value("extra.test")});
  const std::vector<std::string> base{"addon.org", "addon2.org", "example.com", "extra.test", "parked.net"};
  EXPECT_EQ(D::getbasedomains(), base);
  // The count is read from the shared variables only after getbasedomains has run.
  EXPECT_EQ(Tavrin::to_text(*Tavrin::TNVAR.find("basedomainscount")), "5");
  EXPECT_EQ(Tavrin::JSON::Dump(Value(D::api2_countbasedomains())), R"([{"count":5}])");
  EXPECT_EQ(D::api2_getbasedomains().size(), 5u);
  EXPECT_EQ(Tavrin::JSON::Dump(D::api2_getbasedomains().front()), R"({"domain":"addon.org"})");

  // Kept for the process until the caches are reset.
  Tavrin::DOMAINS->push_back(Value("later.test"));
  // With later.test there would be six, but the list built earlier is still returned. Only the
  // reset below lets the sixth in.
  EXPECT_EQ(D::getbasedomains().size(), 5u);
  D::reset_caches();
  EXPECT_EQ(D::getbasedomains().size(), 6u);

  EXPECT_EQ(Tavrin::JSON::Dump(Value(D::api2_getmaindomain())), R"([{"main_domain":"example.com"}])");
  EXPECT_EQ(Tavrin::JSON::Dump(Value(D::api2_getdocroot(Map{{"domain", Value("addon.org")}}))),
            R"([{"docroot":")" + home + R"(/sub","reldocroot":"sub"}])");
  auto roots = D::api2_getdocroots();
  // The rows are ordered by domain, so addon.org comes first and sub.example.com last of the four.
  ASSERT_EQ(roots.size(), 4u);
  EXPECT_EQ(Tavrin::to_text(*roots[0].find("domain")), "addon.org");
  EXPECT_EQ(Tavrin::to_text(*roots[3].find("domain")), "sub.example.com");
  EXPECT_EQ(Tavrin::to_text(*roots[3].find("docroot")), home + "/sub");

  for (const char* f : {"getbasedomains", "countbasedomains", "getdocroot", "getdocroots", "getmaindomain"}) {
    auto opts = D::api2(f);
    ASSERT_TRUE(opts) << f;
    EXPECT_EQ(Tavrin::to_text(*opts->find("allow_demo")), "1");
  }
  // A function that exists in the namespace but is not offered to API callers yields no options at
  // all.
  EXPECT_FALSE(D::api2("resolve_url_to_localpath"));
  D::DomainLookup_init();
}

TEST_F(DomainLookupTest, CallableThroughTheApi2Executor) {
  namespace E = Tavrin::Api2::Exec;
  namespace A = Tavrin::API::Account;
  // The executor asks for the current user and the account's record through these two hooks. Both
  // are replaced for this test only and return when the locals go out of scope.
  Local<std::function<std::string()>> user{A::checks.user, [] { return std::string("alice"); }};
  Local<std::function<Map(const std::string&)>> record{A::checks.load_current_user, [](const std::string&) {
                                                         return Map{{"USER", Value("alice")}};
                                                       }};
  // The lookup comes first, because the description it returns is what the execution needs. It
  // maps the public name getdocroot to the function api2_getdocroot.
  auto d = E::api2_preexec("DomainLookup", "getdocroot");
  ASSERT_TRUE(d) << E::error_text();
  EXPECT_EQ(Tavrin::to_text(*d->find("func")), "api2_getdocroot");
  E::Reply r = E::api2_exec("DomainLookup", "getdocroot", *d, Value(Map{{"domain", Value("addon.org")}}));
  ASSERT_TRUE(r.data.is_list()) << E::error_text();
  ASSERT_EQ(r.data.size(), 1u);
  EXPECT_EQ(Tavrin::to_text(*r.data.at(0).find("reldocroot")), "sub");
  EXPECT_FALSE(E::api2_preexec("DomainLookup", "resolve_url_to_localpath"));
}

}  // namespace
