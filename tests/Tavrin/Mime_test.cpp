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
      SafeDir::Home::settings.provider, SafeDir::Home::fixed({.homedir = home, .abshomedir = home, .uid = "1000"})};
  Local<std::function<std::string()>> no_cache{API::Mime::settings.cache_file, [] { return std::string(); }};
  Local<std::optional<std::string>> log_guard{Logger::settings.STD_LOG_FILE,
                                              std::optional<std::string>(root.path("/test_log"))};
};

TEST_F(LegacyMime, ForwardersGiveThePairsOfTheMaps) {
  T::write_file(root.path("/usr/local/apache/conf/mime.types"), "text/plain txt\n");
  T::write_file(root.path("/usr/local/apache/conf/srm.conf"), "AddHandler php-script .php\n");
  auto system = Mime::system_mime();
  EXPECT_EQ(system.size(), API::Mime::system_mimes().size() + 1);
  EXPECT_THAT(system, ::testing::Contains(P{"text/plain", "txt"}));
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
  T::make_dirs(htaccess);
  std::string out = printed([] {
    EXPECT_THAT(Mime::user_mime(), IsEmpty());
    EXPECT_THAT(Mime::user_handlers(), IsEmpty());
  });
  std::size_t first = out.find(htaccess);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find(htaccess, first + 1), std::string::npos) << "one message from each reader: " << out;
}

}  // namespace
