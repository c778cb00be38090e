/*
 * Checks how a domain name is resolved to the account that owns it, through the domain map files,
 * the ownership of a file in /etc/valiases, or the account's own record. The fixture lays out
 * these files and two accounts under a private root, and a replaced geteuid lets a case act as an
 * unprivileged account. Answers are cached for the whole process, so a case that changes a file or
 * the user must clear the cache or reset the state before it can see the effect. The last case
 * covers the parser of the map files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "Tavrin/AcctUtils/DomainOwner/Tiny.hpp"
#include "Tavrin/Config/LoadUserDomains.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/Fixture.hpp"

namespace T = Tavrin::AcctUtils::DomainOwner::Tiny;
using Tavrin::Local;
using Tavrin::Map;
using Tavrin::Value;
using Tavrin::Test::FixtureRoot;

namespace {

class DomainOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    Tavrin::reset_process_state();
    fx.server_config();
    // second.test stands in alice's record but in neither map, so finding its owner proves that
    // the record was read.
    fx.add_account("alice", 1000, 1000, "DNS=alice.test\nDNS1=second.test\n");
    fx.add_account("bob", 1001, 1001);
    fx.write("/etc/trueuserdomains", "alice.test: alice\nbob.test: bob\n");
    // The malformed names are given to bob on purpose: an answer of "root" for them then shows
    // that the name was refused, not merely missing from the map.
    fx.write("/etc/userdomains",
             "# all domains\nalice.test: alice\nbob.test: bob\nsub.bob.test: bob\na.b: bob\n" +
                 std::string(251, 'x') + ".com: bob\n" + std::string(252, 'x') +
                 ".com: bob\nab: bob\nsub..bob.test: bob\nbob$.test: bob\n");
  }
  void TearDown() override { Tavrin::reset_process_state(); }
  FixtureRoot fx;
};

TEST_F(DomainOwner, NamesThatCannotBeDomainsHaveNoOwner) {
  for (const std::string& bad : {std::string("ab"), std::string(252, 'x') + ".com",
                                 std::string("sub..bob.test"), std::string("bob$.test"), std::string("")}) {
    EXPECT_EQ(T::getdomainowner(bad), "root") << bad;
    // An empty default is returned as it is and does not fall back to "root".
    EXPECT_EQ(T::getdomainowner(bad, Map{{"default", Value("")}}), "") << bad;
  }
  // The shortest and the longest names are looked up.
  EXPECT_EQ(T::getdomainowner("a.b"), "bob");
  // 251 letters plus ".com" make 255 characters, the longest name accepted; the 256-character name
  // in the loop above is refused although the map lists it.
  EXPECT_EQ(T::getdomainowner(std::string(251, 'x') + ".com"), "bob");
  EXPECT_EQ(T::getdomainowner("nowhere.test", Map{{"default", Value("nobody")}}), "nobody");
  EXPECT_EQ(T::getdomainowner_with_reason("nowhere.test"),
            std::make_pair(std::string("root"), std::string()));
}

TEST_F(DomainOwner, DomainMapsAreReadOnceAndCached) {
  EXPECT_EQ(T::getdomainowner_with_reason("sub.bob.test"),
            std::make_pair(std::string("bob"), std::string("userdomains")));
  EXPECT_EQ(T::getdomainowner("bob.test"), "bob");
  fx.write("/etc/userdomains", "sub.bob.test: alice\n");
  // The file now names alice, but the cached answer still holds.
  EXPECT_EQ(T::getdomainowner("sub.bob.test"), "bob");
  // The two entries are sub.bob.test and bob.test; asking for the first one again adds nothing.
  EXPECT_EQ(T::get_cache().size(), 2u);
  EXPECT_EQ(T::clearcache(), 1);
  EXPECT_TRUE(T::get_cache().empty());
  EXPECT_EQ(T::getdomainowner("sub.bob.test"), "alice");
  // Without the maps a root process finds nothing for a fresh domain.
  EXPECT_EQ(T::getdomainowner("bob.test", Map{{"skiptruelookup", Value(1)}}), "root");
}

TEST_F(DomainOwner, VirtualAliasFilesNameTheirOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  fx.write("/etc/valiases/val.test", "");
  ASSERT_EQ(::chown(fx.path("/etc/valiases/val.test").c_str(), 1001, 1001), 0);
  fx.write("/etc/valiases/rootowned.test", "");
  // No map lists val.test, so the answer comes from the file's owner: uid 1001 is turned into the
  // account name bob.
  EXPECT_EQ(T::getdomainowner_with_reason("val.test"),
            std::make_pair(std::string("bob"), std::string("valiases")));
  EXPECT_EQ(T::getdomainowner("rootowned.test"), "root");
  EXPECT_EQ(T::domain_has_owner("val.test"), 1);
}

TEST_F(DomainOwner, AnAccountFindsItsOwnDomains) {
  // 1000 is alice's uid, so the lookup behaves as her process while the test keeps its real user.
  Local<std::function<uid_t()>> euid{Tavrin::seams.geteuid, [] { return uid_t(1000); }};
  const Map skip{{"skiptruelookup", Value(1)}};
  EXPECT_EQ(T::getdomainowner_with_reason("second.test", skip),
            std::make_pair(std::string("alice"), std::string("user file")));
  EXPECT_EQ(T::domain_has_owner("alice.test"), 1);
  EXPECT_EQ(T::domain_has_owner("bob.test"), 0);  // only in the maps, which it skips
  // Without the skip option the maps are consulted even for this uid, and the failed lookup just
  // above has not been kept as an answer.
  EXPECT_EQ(T::getdomainowner("bob.test"), "bob");
}

TEST_F(DomainOwner, CapitalsAndTheRootDotNameTheSameDomain) {
  struct Case {
    const char* domain;
    // Case is ignored and one trailing dot is dropped. A second dot, a slash or a space after the
    // dot is not trimmed, so those names find no owner.
    const char* owner;
  } cases[] = {{"alice.test", "alice"},  {"ALICE.test", "alice"}, {"alice.test.", "alice"},
               {"Alice.TEST.", "alice"}, {"SUB.bob.test", "bob"}, {"alice.test..", "root"},
               {"ALICE.test/", "root"},  {"alice.test. ", "root"}};
  for (bool own_account : {false, true}) {
    SCOPED_TRACE(own_account ? "the account's own record" : "the domain maps");
    // Answers cached in the first pass would otherwise satisfy the second one without the record
    // being read.
    Tavrin::reset_process_state();
    // An account that may not read the maps finds its own domains in its record.
    Local<std::function<uid_t()>> euid{Tavrin::seams.geteuid,
                                       [own_account] { return uid_t(own_account ? 1000 : 0); }};
    const Map options = own_account ? Map{{"skiptruelookup", Value(1)}} : Map{};
    for (const auto& c : cases) {
      // sub.bob.test is not in alice's record, so it has no place in the pass that skips the maps.
      if (own_account && std::string(c.owner) == "bob") continue;
      EXPECT_EQ(T::getdomainowner(c.domain, options), c.owner) << c.domain;
    }
  }
}

TEST_F(DomainOwner, WholeMapCache) {
  fx.write("/etc/userdomains", "alice.test: alice\n");
  T::build_domain_cache();
  EXPECT_TRUE(T::cache_is_set());
  EXPECT_EQ(T::getdomainowner("alice.test"), "alice");
  // Once the whole map is loaded, a name missing from it counts as unowned, although
  // /etc/trueuserdomains still lists bob.test.
  EXPECT_EQ(T::getdomainowner("bob.test"), "root");  // not in the loaded map
  T::build_truedomain_cache();
  EXPECT_EQ(T::getdomainowner("bob.test"), "bob");
  T::clearcache();
  EXPECT_FALSE(T::cache_is_set());
}

TEST(LoadUserDomains, Lines) {
  // A line counts only if it has both a name and a user; blanks around either one and the carriage
  // return are trimmed off.
  Map m = Tavrin::Config::LoadUserDomains::parse_userdomains(
      "# comment\n\n a.test : alice \nnocolon\nempty.test:\n:nouser\nb.test: bob\r\n");
  EXPECT_EQ(Tavrin::JSON::Dump(Value(m)), R"({"a.test":"alice","b.test":"bob"})");
  FixtureRoot fx;
  // Map files that do not exist give an empty map, not an error.
  EXPECT_TRUE(Tavrin::Config::LoadUserDomains::loaduserdomains().empty());
  fx.write("/etc/trueuserdomains", "c.test: carol\n");
  EXPECT_EQ(Tavrin::JSON::Dump(Value(Tavrin::Config::LoadUserDomains::loadtrueuserdomains())),
            R"({"c.test":"carol"})");
}

}  // namespace
