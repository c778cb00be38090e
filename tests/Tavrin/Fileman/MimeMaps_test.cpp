// The file manager's classification reads the real MIME maps by default.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tavrin/API/Mime/Maps.hpp"
#include "Tavrin/Fileman/Mime.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "tests/Tavrin/CaptureFd.hpp"
#include "tests/support/Fixture.hpp"

using namespace Tavrin;
namespace FM = Tavrin::Fileman::Mime;
namespace T = Tavrin::Test;

namespace {

// Writes server MIME files below a temporary root and points the account's home, the type cache
// and the log there. Member order matters: home and htaccess are built from root, and the guards,
// declared after it, are destroyed before it.
class FilemanMimeMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The guards are already constructed when this runs, so the overrides are in force before any
    // map is built.
    reset_process_state();
    T::write_file(root.path("/usr/local/apache/conf/mime.types"),
                  "text/plain txt text\n"
                  "image/png png\n"
                  "application/x-sys sys\n");
    // The directive is in lower case and the extension has a dot, yet the key looked up later is
    // plain "srm".
    T::write_file(root.path("/usr/local/apache/conf/srm.conf"), "addtype application/x-srm .srm\n");
  }
  void TearDown() override { reset_process_state(); }

  T::FixtureRoot root;
  std::string home = root.path("/home/u");
  std::string htaccess = home + "/public_html/.htaccess";
  Local<std::function<SafeDir::Home::Context()>> home_guard{
      SafeDir::Home::settings.provider,
      SafeDir::Home::fixed({.homedir = home, .abshomedir = home, .uid = "1000"})};
  Local<std::function<std::string()>> cache{API::Mime::settings.cache_file,
                                            [this] { return root.path("/mime_types.cache"); }};
  Local<std::optional<std::string>> log_guard{Logger::settings.STD_LOG_FILE,
                                              std::optional<std::string>(root.path("/test_log"))};
};

TEST_F(FilemanMimeMaps, SystemMapAndTheAccountsHtaccess) {
  // png is also in mime.types as image/png, which makes it the one extension here with two
  // competing definitions.
  T::write_file(htaccess,
                "AddType application/x-mine .mine\n"
                "AddType image/x-user-png .png\n");
  const auto& map = FM::get_mime_type_map(true);
  EXPECT_EQ(map.at("txt"), "text/plain");
  EXPECT_EQ(map.at("srm"), "application/x-srm");
  EXPECT_EQ(map.at("gz"), "application/x-gzip");  // built into the system map
  EXPECT_EQ(map.at("mine"), "application/x-mine");
  EXPECT_EQ(map.at("png"), "image/x-user-png");  // the account's definition wins
  EXPECT_EQ(map.at("sys"), "application/x-sys");
}

TEST_F(FilemanMimeMaps, UnopenableHtaccessPrintsNothingIntoTheAnswer) {
  // Creates a directory at the file's own name. Removing read permission would not do, since root
  // could still open such a file.
  T::make_dirs(htaccess);
  // Descriptor 1 has to be captured before the map is built, or output from the failed read would
  // be missed.
  T::CaptureFd out(1);
  const auto& map = FM::get_mime_type_map(true);
  EXPECT_EQ(out.text(), "");
  // The failure costs only the account's own types; the server's are still served.
  EXPECT_EQ(map.at("txt"), "text/plain");
  EXPECT_THAT(T::read_file(root.path("/test_log")), ::testing::HasSubstr(htaccess));
}

}  // namespace
