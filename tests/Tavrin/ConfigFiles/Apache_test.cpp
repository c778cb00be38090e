// The web server's paths object: template, paths file overrides, refresh in place, import.
#include "Tavrin/ConfigFiles/Apache.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/ProcessState.hpp"
#include "tests/support/Fixture.hpp"

using namespace Tavrin;
using ConfigFiles::Apache;
using ::testing::HasSubstr;
namespace T = Tavrin::Test;

namespace {

void set_mtime(const std::string& path, time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ApachePaths : public ::testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
  void TearDown() override { reset_process_state(); }
  T::FixtureRoot root;
  std::string paths_file = ConfigFiles::QX4_PATHS_PATH();
  std::string base = root.path("/usr/local/apache");
};

TEST_F(ApachePaths, TemplateWithoutPathsFile) {
  auto paths = Apache::apache_paths_facade();
  EXPECT_EQ(paths->_meta().path, paths_file);
  EXPECT_EQ(paths->_meta().mtime, 0);
  EXPECT_EQ(paths->dir_base(), base);
  EXPECT_EQ(paths->dir_run(), paths->dir_logs());
  EXPECT_EQ(paths->file_conf(), base + "/conf/httpd.conf");
  EXPECT_EQ(paths->file_conf_mime_types(), base + "/conf/mime.types");
  EXPECT_EQ(paths->file_conf_srm_conf(), base + "/conf/srm.conf");
  EXPECT_EQ(paths->bin_httpd(), base + "/bin/httpd");
  auto fields = paths->get_template_hashref();
  EXPECT_EQ(fields.size(), Apache::field_names().size());
  EXPECT_FALSE(fields.count("_meta"));
  for (const auto& name : Apache::field_names())
    EXPECT_THAT(fields.at(name), ::testing::StartsWith(base)) << name;
}

TEST_F(ApachePaths, PathsFileOverridesKeyByKey) {
  root.write("/etc/tavrin/httpdpaths.cfg",
             "# packaging paths\n"
             "dir_base = /opt/httpd\n"
             "bin_httpd=/usr/sbin/apache2\n"
             "file_conf =\n"
             "not_a_field = /x\n");
  auto paths = Apache::new_();
  EXPECT_GT(paths->_meta().mtime, 0);
  EXPECT_EQ(paths->dir_base(), "/opt/httpd");
  EXPECT_EQ(paths->bin_httpd(), "/usr/sbin/apache2");
  // Derived fields keep the template's values, and an empty value is no override.
  EXPECT_EQ(paths->dir_conf(), base + "/conf");
  EXPECT_EQ(paths->file_conf(), base + "/conf/httpd.conf");
  EXPECT_FALSE(paths->get_template_hashref().count("not_a_field"));
  EXPECT_EQ(paths->get("not_a_field"), "");
}

TEST_F(ApachePaths, ChangedFileRefreshesTheSameObject) {
  root.write("/etc/tavrin/httpdpaths.cfg", "bin_httpd=/first\n");
  set_mtime(root.path("/etc/tavrin/httpdpaths.cfg"), 1'700'000'000);
  auto shared = Apache::apache_paths_facade();
  EXPECT_EQ(shared->bin_httpd(), "/first");

  // The same time: the object is returned unchanged, whatever the file now says.
  root.write("/etc/tavrin/httpdpaths.cfg", "bin_httpd=/second\n");
  set_mtime(root.path("/etc/tavrin/httpdpaths.cfg"), 1'700'000'000);
  EXPECT_EQ(Apache::new_(), shared);
  EXPECT_EQ(shared->bin_httpd(), "/first");

  set_mtime(root.path("/etc/tavrin/httpdpaths.cfg"), 1'700'000'100);
  EXPECT_EQ(Apache::apache_paths_facade()->bin_httpd(), "/first");  // the facade does not look again
  EXPECT_EQ(Apache::new_(), shared);
  EXPECT_EQ(shared->bin_httpd(), "/second");
  EXPECT_EQ(shared->_meta().mtime, 1'700'000'100);

  // A removed file gives the template again; another paths file has its own object.
  ASSERT_EQ(::unlink(root.path("/etc/tavrin/httpdpaths.cfg").c_str()), 0);
  EXPECT_EQ(Apache::new_()->bin_httpd(), base + "/bin/httpd");
  root.write("/other.cfg", "bin_httpd=/third\n");
  auto other = Apache::new_(root.path("/other.cfg"));
  EXPECT_NE(other, shared);
  EXPECT_EQ(other->bin_httpd(), "/third");
  EXPECT_EQ(Apache::apache_paths_facade(), shared);

  Apache::_clear_cache();
  EXPECT_NE(Apache::apache_paths_facade(), shared);
}

TEST_F(ApachePaths, IsInstalledWhenTheProgramExists) {
  EXPECT_FALSE(Apache::is_installed());
  T::write_file(base + "/bin/httpd", "", 0755);
  EXPECT_TRUE(Apache::is_installed());
  root.write("/other.cfg", "bin_httpd=" + root.path("/missing") + "\n");
  EXPECT_FALSE(Apache::is_installed(Apache::new_(root.path("/other.cfg"))));
}

TEST_F(ApachePaths, ImportAcceptsOnlyTheFacade) {
  EXPECT_NO_THROW(Apache::import({}));
  EXPECT_NO_THROW(Apache::import({"apache_paths_facade"}));
  try {
    Apache::import({"dir_base", "bin_httpd"});
    FAIL() << "import of unknown names succeeded";
  } catch (const Exception& e) {
    EXPECT_THAT(get_string(e), HasSubstr("Tavrin::ConfigFiles::Apache"));
    EXPECT_THAT(get_string(e), HasSubstr("dir_base bin_httpd"));
  }
  // The same through the module loader, which runs the import step.
  EXPECT_NO_THROW(
      LoadModule::load_named_module("Tavrin::ConfigFiles::Apache", {Value("apache_paths_facade")}));
}

}  // namespace
