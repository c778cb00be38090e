// The web server program and its version key.
#include "Tavrin/HttpUtils/Version.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Tavrin/CachedCommand/Utils.hpp"
#include "Tavrin/ConfigFiles/Apache.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "tests/support/Fixture.hpp"

using namespace Tavrin;
namespace V = Tavrin::HttpUtils::Version;
namespace T = Tavrin::Test;

namespace {

class HttpdVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    T::write_file(httpd, "#!/bin/sh\n", 0755);
  }
  void TearDown() override { reset_process_state(); }

  T::FixtureRoot root;
  std::string httpd = root.path("/usr/local/apache/bin/httpd");
  std::string output;
  int runs = 0;
  Local<decltype(V::settings.run_version)> run{V::settings.run_version,
                                               [this](const std::string& program, const std::string& option) {
                                                 ++runs;
                                                 EXPECT_EQ(program, httpd);
                                                 EXPECT_EQ(option, "-v");
                                                 return std::optional<std::string>(output);
                                               }};
};

TEST_F(HttpdVersion, KeysAndVersionStrings) {
  struct Case {
    const char* output;
    std::optional<std::string> version, key, uri;
  };
  for (const auto& c : {
           Case{"Server version: Apache/2.4.57 (Unix)\nServer built: today\n", "2.4.57", "2_4", "2.4"},
           Case{"Server version: Apache/2.2.34 (Unix)\n", "2.2.34", "2_2", "2.2"},
           Case{"Server version: Apache/2.0.65\n", "2.0.65", "2", "2.0"},
           Case{"Server version: Apache/1.3.42\n", "1.3.42", "1", "1.3"},
           Case{"Server version: Apache/3.0.0\n", "3.0.0", std::nullopt, std::nullopt},
           Case{"Server version: nginx/1.24.0\n", std::nullopt, std::nullopt, std::nullopt},
       }) {
    V::clear_cache();
    output = c.output;
    EXPECT_EQ(V::get_httpd_version(), c.version) << c.output;
    EXPECT_EQ(V::get_current_apache_version_key(), c.key) << c.output;
    EXPECT_EQ(V::get_apache_decimal_version(), c.uri) << c.output;
  }
}

TEST_F(HttpdVersion, KeyIsRememberedOnlyWhenFound) {
  output = "Apache/3.0.0";
  EXPECT_EQ(V::get_apache_short_version(), std::nullopt);
  EXPECT_EQ(V::get_apache_short_version(), std::nullopt);
  EXPECT_EQ(runs, 2);
  output = "Apache/2.4.1";
  EXPECT_EQ(V::get_apache_short_version(), "2_4");
  output = "Apache/2.2.1";
  EXPECT_EQ(V::get_apache_short_version(), "2_4");
  EXPECT_EQ(runs, 3);
  V::clear_cache();
  EXPECT_EQ(V::get_apache_short_version(), "2_2");
}

TEST_F(HttpdVersion, ProgramFromTheBaseDirectory) {
  EXPECT_EQ(V::default_httpd_dir(), root.path("/usr/local/apache"));
  EXPECT_EQ(V::find_httpd(), httpd);

  // Another base: its own program, or nothing when it has none.
  std::string other = root.path("/opt/web");
  EXPECT_EQ(V::default_httpd_dir(other), other);
  EXPECT_EQ(V::find_httpd(), "");
  EXPECT_EQ(V::get_httpd_version(), std::nullopt);
  T::write_file(other + "/bin/httpd", "", 0755);
  EXPECT_EQ(V::find_httpd(), other + "/bin/httpd");
  V::clear_cache();
  EXPECT_EQ(V::default_httpd_dir(), other);  // clear_cache keeps the base
}

TEST_F(HttpdVersion, MissingOrNotExecutableProgramIsNotRun) {
  output = "Apache/2.4.1";
  T::write_file(root.path("/plain"), "", 0644);
  EXPECT_EQ(V::get_httpd_version(root.path("/plain")), std::nullopt);
  EXPECT_EQ(V::get_httpd_version(root.path("/missing")), std::nullopt);
  EXPECT_EQ(runs, 0);
}

TEST(HttpdVersionReal, ReadsTheInstalledServersVersionOnceThroughTheCommandCache) {
  reset_process_state();
  T::FixtureRoot root;
  root.add_account("versionowner", ::geteuid(), ::getegid());
  const std::string server = "/usr/sbin/apache2";
  auto version = V::get_httpd_version(server);
  ASSERT_TRUE(version.has_value()) << "apache2-bin is not installed";
  EXPECT_EQ(V::get_current_apache_version_key(server), "2_4") << *version;
  auto cache = CachedCommand::Utils::get_datastore_filename(server, {"-v"});
  ASSERT_TRUE(cache);
  EXPECT_THAT(T::read_file(*cache), ::testing::HasSubstr("Apache/" + *version));
  reset_process_state();
}

}  // namespace
