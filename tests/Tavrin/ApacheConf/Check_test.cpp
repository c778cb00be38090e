// The web server's configuration test, run with the installed server.
#include "Tavrin/ApacheConf/Check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tavrin/Config/Httpd/QX4.hpp"
#include "Tavrin/ConfigFiles/Apache.hpp"
#include "Tavrin/ProcessState.hpp"
#include "tests/support/Fixture.hpp"

using namespace Tavrin;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace C = Tavrin::ApacheConf::Check;
namespace T = Tavrin::Test;

namespace {

constexpr const char* kServer = "/usr/sbin/apache2";
constexpr const char* kModules = "/usr/lib/apache2/modules";

// Runs the configuration check against files under a private root. A case that needs a real
// verdict calls use_installed_server() before its first check; the others work with paths inside
// that root.
class ConfigCheck : public ::testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
  void TearDown() override { reset_process_state(); }
  void use_installed_server() {
    root.write("/etc/tavrin/httpdpaths.cfg",
               std::string("bin_httpd=") + kServer + "\ndir_modules=" + kModules + "\n");
  }
  // A configuration the server accepts on its own, with `body` inside a directory section.
  std::string config(const std::string& body) {
    // AddType belongs to mod_mime, so without the LoadModule line even the good configuration
    // would be rejected as having an unknown directive.
    std::string path = root.path("/test.conf");
    T::write_file(path,
                  "ServerName test.invalid\nErrorLog /dev/null\n"
                  "LoadModule mime_module " +
                      std::string(kModules) +
                      "/mod_mime.so\n"
                      "<Directory \"" +
                      root.root() + "\">\n" + body + "</Directory>\n");
    return path;
  }
  T::FixtureRoot root;
};

TEST_F(ConfigCheck, ArgumentsTestTheGivenFile) {
  std::string base = root.path("/usr/local/apache");
  // There is no modules folder yet, so nothing follows the file name.
  EXPECT_THAT(C::_arguments("/x.conf"), ElementsAre("-DSSL", "-t", "-f", "/x.conf"));

  // A process model in the modules folder is loaded by the path that was found.
  T::write_file(base + "/modules/mod_mpm_prefork.so", "");
  // The server handles a -C directive before it reads the configuration file, so the process model
  // is already loaded when the file is parsed.
  EXPECT_THAT(C::_arguments("/x.conf"),
              ElementsAre("-DSSL", "-t", "-f", "/x.conf", "-C",
                          "LoadModule mpm_prefork_module " + base + "/modules/mod_mpm_prefork.so"));

  // The packaging's own module includes win.
  root.write("/etc/qx4-release", "1\n");
  ASSERT_TRUE(Config::Httpd::QX4::is_qx4());
  // The prefork module written above is still in place, so the single -C shows that the include
  // replaces the LoadModule line and is not added to it.
  EXPECT_THAT(C::_arguments("/x.conf"), ElementsAre("-DSSL", "-t", "-f", "/x.conf", "-C",
                                                    "Include \"" + base + "/conf.modules.d/*.conf\""));
}

TEST_F(ConfigCheck, InstalledServerJudgesTheFile) {
  use_installed_server();
  auto good = C::check_path(config("AddType text/x-test .test\n"));
  EXPECT_EQ(good.CHILD_ERROR(), 0) << good.stderr_();
  EXPECT_THAT(good.stderr_(), HasSubstr("Syntax OK"));

  // The directive is misspelt on purpose; the server repeats the unknown name in its message.
  auto bad = C::check_path(config("AddTipe text/x-test .test\n"));
  EXPECT_NE(bad.CHILD_ERROR(), 0);
  EXPECT_THAT(bad.stderr_(), HasSubstr("AddTipe"));
  EXPECT_THAT(bad.stderr_(), ::testing::Not(HasSubstr("Syntax OK")));
}

TEST_F(ConfigCheck, MissingServerShowsInTheRun) {
  root.write("/etc/tavrin/httpdpaths.cfg", "bin_httpd=" + root.path("/no/httpd") + "\n");
  auto run = C::check_path(config(""));
  EXPECT_NE(run.CHILD_ERROR(), 0);
  // A rejected file also gives a non-zero CHILD_ERROR, so exec_failed() is what tells a server
  // that never started from one that found a mistake.
  EXPECT_TRUE(run.exec_failed());
}

}  // namespace
