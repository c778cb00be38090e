// The start-up switches of the connector: a check result and exit, or start-up untouched.
#include <gtest/gtest.h>

#include "tests/e2e/Account.hpp"

namespace {
struct Out {
  std::string out;
  int exit_code;
};
// The program as the fixture account runs it, with the switches as its arguments.
Out run_connector(std::vector<std::string> args, bool under_web_server = false) {
  auto a = Tavrin::Test::cgi({.args = std::move(args), .under_web_server = under_web_server});
  return {a.raw, a.exit_code};
}
}  // namespace

TEST(BinCheck, BuildCheckSwitchPrintsSuccessAndExitsZero) {
  auto r = run_connector({"--bincheck"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "BinCheck ok\n");
}

TEST(BinCheck, MemorySwitchPrintsNumbersOnly) {
  auto r = run_connector({"--basemem"});
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.out.rfind("Resident set size: ", 0), 0u) << r.out;
  std::string number = r.out.substr(19);
  ASSERT_FALSE(number.empty());
  EXPECT_EQ(number.back(), '\n');
  number.pop_back();
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
}

TEST(BinCheck, OtherArgumentsLetTheConnectorRun) {
  for (auto args : {std::vector<std::string>{}, {"--bincheckx"}, {"basemem"}}) {
    auto r = run_connector(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Content-Length:"), std::string::npos) << r.out;
  }
}

TEST(BinCheck, SwitchesAreIgnoredUnderAWebServer) {
  for (const char* sw : {"--bincheck", "--basemem"}) {
    auto r = run_connector({sw}, true);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Content-Length:"), std::string::npos) << sw << ": " << r.out;
  }
}
