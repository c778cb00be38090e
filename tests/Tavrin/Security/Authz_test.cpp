/*
 * Checks the decisions on what a user may do: features, roles and demo accounts, access to another
 * account, and the refusal to run as root. The fixture replaces the lookups in Authz::settings
 * with small lambdas, while the role and reseller tests read files written through a FixtureRoot.
 * A refusal arrives as an exception, which raised() turns into its type name, so the tables can
 * compare plain strings, with "" for a pass. Tests that change real ids do so in a child process,
 * because a full drop cannot be undone.
 */
#include "Tavrin/Security/Authz.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "Tavrin/AccessControl.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin::Security {
namespace {

using Authz::settings;

// The context user "alice" with the features "ftp" and "web"; "bob" is another defined user
// holding "ftp"; "demo" has a demo account record.
struct AuthzTest : ::testing::Test {
  Local<std::function<std::optional<std::string>()>> user{settings.context_user,
                                                          [] { return std::optional<std::string>("alice"); }};
  Local<std::function<bool(std::string_view)>> has{
      settings.hasfeature, [](std::string_view f) { return f == "ftp" || f == "web"; }};
  // Answers only for bob, which shows the path taken: alice passes "ftp" although this lambda
  // refuses her, and bob fails "web" although the context lookup would grant it.
  Local<std::function<bool(std::string_view, std::string_view)>> other{
      settings.check_feature_for_user,
      [](std::string_view u, std::string_view f) { return u == "bob" && f == "ftp"; }};
  // The record of alice has DEMO set to "0", so the value must decide and not the mere presence of
  // the key; bob has no record at all.
  Local<std::function<std::optional<Map>(std::string_view)>> records{
      settings.load_user_record, [](std::string_view u) -> std::optional<Map> {
        if (u == "demo") return Map{{"DEMO", Value("1")}};
        if (u == "alice") return Map{{"DEMO", Value("0")}};
        return std::nullopt;
      }};
};

// The type of the exception that fn raises, or "" when none.
std::string raised(const std::function<void()>& fn) {
  // Only Tavrin exceptions become a type name. Any other kind leaves this function and fails the
  // test, so it cannot pass for "no refusal".
  try {
    fn();
  } catch (const Exception& e) {
    return e.type();
  }
  return "";
}

// Without a match argument the key is left out altogether, so the rule that then applies is the
// default of the code under test.
Value features(std::initializer_list<Value> names, std::optional<std::string> match = std::nullopt) {
  Map m{{"features", Value(List(names))}};
  if (match) m.set("match", Value(*match));
  return Value(std::move(m));
}

TEST_F(AuthzTest, FeatureChecksForContextOtherAndUnknownUsers) {
  // A plain name is refused with FeatureNotEnabled, a map with the plural FeaturesNotEnabled, even
  // when it follows the default rule. The last row names a feature alice has, so only the unknown
  // rule "most" can be the reason for the refusal.
  struct Case {
    std::optional<std::string> user;
    Value spec;
    const char* type;
  } cases[] = {
      {"alice", Value("ftp"), ""},
      {"alice", Value("ssh"), "FeatureNotEnabled"},
      {"bob", Value("ftp"), ""},
      {"bob", Value("web"), "FeatureNotEnabled"},
      {std::nullopt, Value("ftp"), "FeatureNotEnabled"},  // nobody named: refused, not passed
      {"", Value("ftp"), "FeatureNotEnabled"},
      {"alice", features({"ftp", "web"}), ""},
      {"alice", features({"ftp", "ssh"}), "FeaturesNotEnabled"},
      {"alice", features({"ftp", "ssh"}, "all"), "FeaturesNotEnabled"},
      {"alice", features({"ftp", "ssh"}, "any"), ""},
      {"alice", features({"ssh", "dns"}, "any"), "FeaturesNotEnabled"},
      {"alice", features({"ftp"}, "most"), "InvalidParameter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user.value_or("(undef)") + " " + to_text(c.spec));
    EXPECT_EQ(raised([&] { Authz::verify_user_has_features(c.user, c.spec); }), c.type);
  }
}

TEST_F(AuthzTest, MissingFeaturesAndRuleTravelInTheException) {
  try {
    Authz::verify_user_has_features(std::string("alice"), features({"ssh", "ftp", "dns"}));
    FAIL();
  } catch (const Exception& e) {
    // Only the missing names are reported, in the order asked: ssh, ftp, dns leaves ssh, dns. The
    // rule reads "all" although the caller gave none.
    EXPECT_EQ(e.get("feature_names"), Value(List{Value("ssh"), Value("dns")}));
    EXPECT_EQ(e.get("match"), Value("all"));
    EXPECT_NE(e.to_string().find("ssh, dns"), std::string::npos) << e.to_string();
  }
}

TEST_F(AuthzTest, RequirementsInOrderAndDemoAccounts) {
  ::Tavrin::Test::FixtureRoot root;
  root.write("/var/tavrin/disabled_roles", "MailReceive\n");
  // A row that breaks several requirements expects only the first refusal. The demo user lacks ssh
  // and is also a demo account, yet the result is FeatureNotEnabled. A role may be given as one
  // name or as a list.
  struct Case {
    const char* user;
    Map req;
    const char* type;
  } cases[] = {
      {"alice", Map{}, ""},
      {"demo", Map{}, "ForbiddenInDemoMode"},
      {"demo", Map{{"allow_demo", Value(1)}}, ""},
      {"alice", Map{{"needs_role", Value("MailReceive")}}, "RoleNotEnabled"},
      {"alice", Map{{"needs_role", Value::list({"WebServer"})}}, ""},
      {"alice", Map{{"needs_feature", Value("ssh")}}, "FeatureNotEnabled"},
      // Role before feature before demo.
      {"demo", Map{{"needs_role", Value("MailReceive")}, {"needs_feature", Value("ssh")}}, "RoleNotEnabled"},
      {"demo", Map{{"needs_feature", Value("ssh")}}, "FeatureNotEnabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + to_text(Value(c.req)));
    EXPECT_EQ(raised([&] { Authz::verify_user_meets_requirements(std::string(c.user), c.req); }), c.type);
  }
}

TEST_F(AuthzTest, AccessToAnotherAccount) {
  // Granted access returns true, but denied access raises, so a caller does not get false for the
  // case below.
  EXPECT_TRUE(Authz::verify_user_has_access_to_account("alice", "alice"));
  try {
    Authz::verify_user_has_access_to_account("alice", "bob");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.type(), "AccessDeniedToAccount");
    EXPECT_EQ(e.get("user"), Value("alice"));
    EXPECT_EQ(e.get("account"), Value("bob"));
  }
}

TEST(AccessControl, OwnAccountRootAndTheOwningReseller) {
  ::Tavrin::Test::FixtureRoot root;
  // Done before and after, so state kept by the process neither enters this test nor outlives its
  // fixture files.
  reset_process_state();
  root.server_config();
  // Both resellers have the same entry, so only OWNER=res tells them apart: res reaches bob, other
  // does not.
  root.write("/var/tavrin/resellers", "res:all\nother:all\n");
  root.add_account("bob", 2002, 2002, "DNS=bob.test\nOWNER=res\n");
  // The reseller res owns bob but is still refused for an account that does not exist and for
  // "../bob", so a path to the right name does not count as the name.
  struct Case {
    const char* user;
    const char* account;
    bool access;
  } cases[] = {{"bob", "bob", true},     {"root", "bob", true},   {"res", "bob", true},
               {"other", "bob", false},  {"alice", "bob", false}, {"res", "nobody", false},
               {"res", "../bob", false}, {"", "bob", false}};
  for (const auto& c : cases)
    EXPECT_EQ(AccessControl::user_has_access_to_account(c.user, c.account), c.access)
        << c.user << " " << c.account;
  reset_process_state();
}

TEST(Authz, RootChecks) {
  // Pretends the effective uid is 0, so both refusals can be tested whoever runs the tests.
  Local<std::function<uid_t()>> euid{seams.geteuid, [] { return uid_t(0); }};
  EXPECT_EQ(raised(Authz::verify_not_root), "RootProhibited");
  EXPECT_EQ(raised(Authz::verify_fully_reduced), "RootProhibited");
}

TEST(Authz, FullyReducedLooksAtRealIdsAndGroups) {
  if (!::Tavrin::Test::can_drop_privileges()) GTEST_SKIP() << "needs root";
  // Dropped fully: both checks pass.
  EXPECT_EQ(::Tavrin::Test::run_as_user([] {
              Authz::verify_not_root();
              Authz::verify_fully_reduced();
              return 0;
            }),
            0);
  // Unprivileged uid and gid, but group 0 still among the supplementary groups.
  pid_t pid = ::fork();
  if (pid == 0) {
    gid_t zero = 0;
    // Groups and gid go first, because after setuid the process no longer has the right to change
    // them. Exit code 10 marks a failed setup, apart from 1 for a wrong answer.
    if (::setgroups(1, &zero) != 0 || ::setgid(::Tavrin::Test::kUnprivilegedGid) != 0 ||
        ::setuid(::Tavrin::Test::kUnprivilegedUid) != 0)
      ::_exit(10);
    ::_exit(raised(Authz::verify_fully_reduced) == "RootProhibited" ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Real uid 0 with an unprivileged effective uid.
  pid = ::fork();
  if (pid == 0) {
    // Clears every other reason for refusal: no supplementary groups, and real and effective gid
    // both unprivileged. seteuid leaves the real uid at 0, which verify_fully_reduced must notice,
    // while verify_not_root looks at the effective uid and passes.
    if (::setgroups(0, nullptr) != 0 ||
        ::setregid(::Tavrin::Test::kUnprivilegedGid, ::Tavrin::Test::kUnprivilegedGid) != 0 ||
        ::seteuid(::Tavrin::Test::kUnprivilegedUid) != 0)
      ::_exit(10);
    ::_exit(raised(Authz::verify_fully_reduced) == "RootProhibited" && raised(Authz::verify_not_root).empty()
                ? 0
                : 1);
  }
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace Tavrin::Security
