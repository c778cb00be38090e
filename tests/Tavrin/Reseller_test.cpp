/*
 * Checks who counts as a reseller and which privileges each one has, read from a sample resellers
 * file under a fixture root. The list is read once per process and then kept, so each test starts
 * from reset process state and changes to the file must come before the first lookup to have an
 * effect.
 */
#include "Tavrin/Reseller.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Tavrin/ProcessState.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin {
namespace {

// Each useful line is a name, a colon and a comma-separated list. The others must add nobody: a
// comment that holds a colon, a line without one, and a line with no name. The last line ends in
// CR LF, and the CR must not become part of "kill-acct".
constexpr const char* kFile =
    "# comment:line\n"
    "bob:create-acct, list-accts\n"
    "empty:\n"
    "boss:all\n"
    "nocolon\n"
    ":nameless\n"
    "bobby:kill-acct\r\n";

struct ResellerTest : ::testing::Test {
  ::Tavrin::Test::FixtureRoot root;
  void SetUp() override {
    // Drops a list kept from an earlier test, which would otherwise hide the file written next.
    reset_process_state();
    root.write("/var/tavrin/resellers", kFile);
  }
  void TearDown() override { reset_process_state(); }
};

TEST_F(ResellerTest, WhoIsAReseller) {
  // An absent or empty user, root and tavrin count as resellers without a line. "bo" is only a
  // prefix of real names and must not match.
  struct Case {
    std::optional<std::string> user;
    bool reseller;
  } cases[] = {{std::nullopt, true}, {"", true},      {"root", true},    {"tavrin", true},
               {"bob", true},        {"empty", true}, {"bobby", true},   {"bo", false},
               {"alice", false},     {"#", false},    {"nocolon", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user.value_or("(undef)"));
    EXPECT_EQ(Reseller::isreseller(c.user), c.reseller);
  }
}

TEST_F(ResellerTest, PrivilegesPerLineAndAllGrantsEverything) {
  // Being a reseller and having a privilege differ: tavrin is a reseller but has none, while root
  // has all of them without a line. "boss" gets any name through "all".
  struct Case {
    const char* reseller;
    const char* priv;
    bool has;
  } cases[] = {{"bob", "create-acct", true},  {"bob", "list-accts", true},     {"bob", "kill-acct", false},
               {"boss", "anything", true},    {"empty", "create-acct", false}, {"root", "anything", true},
               {"tavrin", "anything", false}, {"", "create-acct", false},      {"bob", "", false},
               {"bobby", "kill-acct", true},  {"alice", "all", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reseller) + "/" + c.priv);
    EXPECT_EQ(Reseller::hasresellerpriv(c.reseller, c.priv), c.has);
  }
  EXPECT_EQ(Reseller::get_one_reseller_privs("bob"), (Reseller::Privs{"create-acct", "list-accts"}));
  EXPECT_TRUE(Reseller::get_one_reseller_privs("alice").empty());
}

TEST_F(ResellerTest, WholeFileReadOnceThenAuthoritative) {
  // Names come back sorted, not in file order, where "empty" precedes "boss".
  EXPECT_EQ(Reseller::getresellerslist(), (std::vector<std::string>{"bob", "bobby", "boss", "empty"}));
  EXPECT_EQ(Reseller::getresellersaclhash().at("boss"), (Reseller::Privs{"all"}));
  // Later changes to the file are not seen in this process.
  root.write("/var/tavrin/resellers", "carol:all\n");
  EXPECT_FALSE(Reseller::isreseller(std::string("carol")));
  EXPECT_TRUE(Reseller::isreseller(std::string("bob")));
}

TEST_F(ResellerTest, MissingOrUnreadableFileMakesNobodyAReseller) {
  ::unlink(root.path("/var/tavrin/resellers").c_str());
  EXPECT_FALSE(Reseller::isreseller(std::string("bob")));
  EXPECT_TRUE(Reseller::getresellersaclhash().empty());
  EXPECT_TRUE(Reseller::isreseller(std::string("root")));
  if (!::Tavrin::Test::can_drop_privileges()) GTEST_SKIP() << "needs root to drop privileges";
  root.write("/var/tavrin/resellers", kFile, 0600);
  // Without this reset the child process would inherit the list already read and never try the
  // file, which mode 0600 closes to it.
  reset_process_state();
  EXPECT_EQ(::Tavrin::Test::run_as_user([] { return Reseller::isreseller(std::string("bob")) ? 1 : 0; }), 0);
}

}  // namespace
}  // namespace Tavrin
