/*
 * Checks how program names are turned into full paths, prefixes and versions, and how product
 * programs get linked into the shared and system folders. Plain lookups are compared with fixed
 * paths; tests that depend on what is installed use the fixture, which builds a tree below its own
 * root, so expected paths there mostly go through root_.path. The chosen PHP folder is remembered
 * per process, which is why the fixture resets process state before and after each test.
 */
#include "Tavrin/Binaries.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "tests/support/Fixture.hpp"

namespace B = Tavrin::Binaries;
using std::string;

namespace {

// A tree below a fixture root, with the PHP program folder and LOG's output fresh for each test.
class BinariesTree : public ::testing::Test {
 protected:
  void SetUp() override { Tavrin::reset_process_state(); }
  void TearDown() override {
    Tavrin::reset_process_state();
    if (log_) std::fclose(log_);
  }
  // An executable program below the root.
  void program(const string& abs) { root_.write(abs, "#!/bin/sh\nexit 0\n", 0755); }
  // Turns LOG on into a file; logged() reads what it printed.
  void capture_log() {
    log_ = std::tmpfile();
    // The overrides sit behind pointers because they must outlast this method and hold until the
    // fixture object is destroyed.
    verbose_ = std::make_unique<Tavrin::Local<bool>>(B::settings.VERBOSE, true);
    out_ = std::make_unique<Tavrin::Local<std::FILE*>>(B::settings.out, log_);
  }
  string logged() {
    // Flushing pushes buffered text out before the rewind; reading then starts from the first
    // byte, so the result is all that was logged so far.
    std::fflush(log_);
    std::rewind(log_);
    string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, log_)) > 0) text.append(buf, n);
    return text;
  }
  string link_of(const string& abs) {
    char buf[4096];
    ssize_t n = ::readlink(root_.path(abs).c_str(), buf, sizeof buf);
    // readlink adds no terminating NUL, so the string is built from the returned length. A missing
    // name or a plain file gives an empty string.
    return n < 0 ? string() : string(buf, n);
  }

  Tavrin::Test::FixtureRoot root_;
  std::FILE* log_ = nullptr;
  std::unique_ptr<Tavrin::Local<bool>> verbose_;
  std::unique_ptr<Tavrin::Local<std::FILE*>> out_;
};

TEST(Binaries, PathOfEveryKindOfProgram) {
  struct Case {
    const char* name;
    string expected;
  } cases[] = {
      {"clamdscan", "/usr/bin/clamdscan"},
      {"useradd", "/usr/sbin/useradd"},
      {"bash", "/bin/bash"},
      {"modprobe", "/sbin/modprobe"},
      {"composer", "/usr/local/tavrin/3rdparty/bin/composer"},
      {"git", "/usr/local/tavrin/3rdparty/bin/git"},
      {"perl", "/usr/local/tavrin/3rdparty/lang/536/bin/perl"},
      {"starman", "/usr/local/tavrin/3rdparty/lang/536/sbin/starman"},
      {"python3", "/usr/bin/python3"},
      {"wkhtmltopdf", "/usr/local/bin/wkhtmltopdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(B::path(c.name), c.expected) << c.name;
  // No name gives no path, whereas an unknown name raises, with that name in quotes in the text.
  EXPECT_EQ(B::path(""), std::nullopt);
  try {
    B::path("no-such-program");
    FAIL() << "an unknown program has no path";
  } catch (const std::exception& e) {
    const string text = Tavrin::get_string(e);
    EXPECT_NE(text.find("\"no-such-program\""), string::npos) << text;
  }
}

TEST(Binaries, TablesKeepNamesApart) {
  const auto& system = B::system_bin_locations();
  const auto product = B::_get_thirdparty_binary_locations_static();
  // A name in both tables would make the system entry unreachable.
  for (const auto& [name, folder] : product) EXPECT_EQ(system.count(name), 0u) << name;
  const auto all = B::thirdparty_binary_locations();
  // The sizes add up only if no name is in both the fixed table and the dynamic one, as a shared
  // name would be merged into one entry.
  EXPECT_EQ(all.size(), product.size() + B::dynamic_vars().size());
  for (const auto& name : B::optional_binaries()) EXPECT_EQ(all.count(name), 1u) << name;
  for (const auto& name : B::binaries_to_symlink_into_system_bin()) EXPECT_EQ(all.count(name), 1u) << name;
}

TEST(Binaries, OverridesWinOverEveryTable) {
  Tavrin::Local over(
      B::settings._OVERRIDES,
      std::vector<std::pair<string, string>>{{"clamdscan", "/opt/a"}, {"git", "/opt/b"}, {"git", "/opt/c"}});
  EXPECT_EQ(B::path("clamdscan"), "/opt/a/clamdscan");
  EXPECT_EQ(B::path("git"), "/opt/c/git");  // the later pair wins
  EXPECT_EQ(B::_get_thirdparty_binary_locations_static().at("git"), "/opt/c");
  // An override gives even a system program a prefix, the override folder itself; without one, a
  // system program such as bash has none.
  EXPECT_EQ(B::get_prefix("clamdscan"), "/opt/a");
}

TEST(Binaries, PrefixOfProductPrograms) {
  // A folder ending in /bin loses that part to give the prefix, while sbin is kept, as starman
  // shows.
  EXPECT_EQ(B::get_prefix("git"), "/usr/local/tavrin/3rdparty");
  EXPECT_EQ(B::get_prefix("perl"), "/usr/local/tavrin/3rdparty/lang/536");
  EXPECT_EQ(B::get_prefix("starman"), "/usr/local/tavrin/3rdparty/lang/536/sbin");
  EXPECT_EQ(B::get_prefix("bash"), std::nullopt);
  EXPECT_EQ(B::get_prefix(""), std::nullopt);
}

TEST_F(BinariesTree, PhpFolderFollowsTheInstalledBuild) {
  // Without the current build, the legacy one.
  EXPECT_EQ(B::get_php_version(), "7.4");
  EXPECT_EQ(B::get_php_version(true), "74");
  EXPECT_EQ(B::get_php_3rdparty_dir(), "/usr/local/tavrin/3rdparty/php/74/");
  EXPECT_EQ(B::path("php"), root_.path("/usr/local/tavrin/3rdparty/php/74/bin/php"));
  EXPECT_EQ(B::get_prefix("phpize"), root_.path("/usr/local/tavrin/3rdparty/php/74"));

  // The folder is worked out once per process.
  program(string(B::TAVRIN_PHP_BIN) + "/php");
  // The version is looked up again at each call and turns to 8.1 at once, while path keeps the 7.4
  // folder found earlier until the process state is reset.
  EXPECT_EQ(B::get_php_version(), "8.1");
  EXPECT_EQ(B::path("php-cgi"), root_.path("/usr/local/tavrin/3rdparty/php/74/bin/php-cgi"));
  Tavrin::reset_process_state();
  EXPECT_EQ(B::path("php-cgi"), root_.path("/usr/local/tavrin/3rdparty/php/81/bin/php-cgi"));
  EXPECT_EQ(B::get_php_version(true), "81");

  // A PHP program name cannot be overridden away from the PHP build.
  Tavrin::Local over(B::settings._OVERRIDES, std::vector<std::pair<string, string>>{{"php", "/opt"}});
  EXPECT_EQ(B::path("php"), root_.path("/usr/local/tavrin/3rdparty/php/81/bin/php"));

  // Not executable by the effective user: the legacy build.
  ASSERT_EQ(::chmod(root_.path(string(B::TAVRIN_PHP_BIN) + "/php").c_str(), 0644), 0);
  EXPECT_EQ(B::get_php_version(), "7.4");
}

TEST_F(BinariesTree, ProgramThatMovedBetweenFolders) {
  // With nscd in neither folder the answer falls back to /usr/sbin; once /usr/bin holds it, that
  // folder is given.
  EXPECT_EQ(B::dynamic_bin_location("nscd"), "/usr/sbin");
  EXPECT_EQ(B::path("nscd"), root_.path("/usr/sbin/nscd"));
  program("/usr/bin/nscd");
  EXPECT_EQ(B::dynamic_bin_location("nscd"), "/usr/bin");
  EXPECT_EQ(B::path("nscd"), root_.path("/usr/bin/nscd"));
  EXPECT_EQ(B::dynamic_bin_location("other"), std::nullopt);
  EXPECT_THROW(B::dynamic_bin_location(""), std::exception);
}

TEST_F(BinariesTree, LinksProductProgramsIntoTheSharedFolder) {
  const string bin = B::THIRD_PARTY_BIN;
  const string runtime = B::TAVRIN_SCRIPT_RUNTIME_BIN;
  // The links can only be made if the shared folder exists; without it the function returns false.
  Tavrin::Test::make_dirs(root_.path(bin));
  program(runtime + "/perl");     // not linked yet
  program(runtime + "/prove");    // linked elsewhere
  program(runtime + "/cpan");     // a plain file in the way
  program(runtime + "/perldoc");  // already right
  program(string(B::TAVRIN_SCRIPT_RUNTIME_SBIN) + "/starman");
  ASSERT_EQ(::symlink("/elsewhere/prove", root_.path(bin + "/prove").c_str()), 0);
  root_.write(bin + "/cpan", "old");
  ASSERT_EQ(::symlink(root_.path(runtime + "/perldoc").c_str(), root_.path(bin + "/perldoc").c_str()), 0);
  struct stat before;
  // lstat looks at the link itself, not at the program behind it, so comparing inode numbers
  // before and after shows whether the link was replaced.
  ASSERT_EQ(::lstat(root_.path(bin + "/perldoc").c_str(), &before), 0);
  capture_log();

  EXPECT_TRUE(B::symlink_into_3rdparty_bin());
  for (const char* name : {"perl", "prove", "cpan", "perldoc"})
    EXPECT_EQ(link_of(bin + "/" + name), root_.path(runtime + "/" + name)) << name;
  EXPECT_EQ(link_of(bin + "/starman"), root_.path(string(B::TAVRIN_SCRIPT_RUNTIME_SBIN) + "/starman"));
  struct stat after;
  ASSERT_EQ(::lstat(root_.path(bin + "/perldoc").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // a right link is left alone

  const string log = logged();
  EXPECT_NE(log.find("was a link to /elsewhere/prove"), string::npos) << log;
  EXPECT_NE(log.find("Removing " + root_.path(bin + "/cpan") + " (not a link"), string::npos) << log;
  EXPECT_EQ(log.find("Removing " + root_.path(bin + "/perldoc")), string::npos) << log;
  // Missing programs are reported, unless optional; programs already in the folder are skipped.
  EXPECT_NE(log.find("link: h2xs\n"), string::npos) << log;
  EXPECT_NE(log.find("link: php\n"), string::npos) << log;
  EXPECT_EQ(log.find("link: wkhtmltopdf"), string::npos) << log;
  EXPECT_EQ(log.find("link: git"), string::npos) << log;
  EXPECT_EQ(::access(root_.path(bin + "/h2xs").c_str(), F_OK), -1);
}

TEST_F(BinariesTree, FailedLinksMakeTheInstallerHelpersFalse) {
  // No shared folder to link into.
  program(string(B::TAVRIN_SCRIPT_RUNTIME_BIN) + "/perl");
  EXPECT_FALSE(B::symlink_into_3rdparty_bin());
  // No system folder either.
  program(string(B::THIRD_PARTY_BIN) + "/git");
  // Writing git creates the shared folder, but /usr/bin is still absent below the root, so the
  // link cannot be made.
  EXPECT_FALSE(B::symlink_thirdparty_into_system_bin());
}

TEST_F(BinariesTree, LinksIntoTheSystemFolderOnlyWhereNothingIs) {
  const string bin = B::THIRD_PARTY_BIN;
  Tavrin::Test::make_dirs(root_.path("/usr/bin"));
  program(bin + "/git");
  program(bin + "/git-shell");
  root_.write(bin + "/git-upload-pack", "not executable", 0644);
  root_.write("/usr/bin/git-shell", "the system's own");
  // A dangling link still counts as something in place: a check that follows links would see
  // nothing there and try to link over it.
  ASSERT_EQ(::symlink("/nowhere", root_.path("/usr/bin/git-receive-pack").c_str()), 0);
  capture_log();

  EXPECT_TRUE(B::symlink_thirdparty_into_system_bin());
  EXPECT_EQ(link_of("/usr/bin/git"), root_.path(bin + "/git"));
  EXPECT_EQ(Tavrin::Test::read_file(root_.path("/usr/bin/git-shell")), "the system's own");
  EXPECT_EQ(link_of("/usr/bin/git-receive-pack"), "/nowhere");
  EXPECT_EQ(::access(root_.path("/usr/bin/git-upload-pack").c_str(), F_OK), -1);
  // The comparison covers the whole log, so a line about one of the three other programs would
  // fail it.
  EXPECT_EQ(logged(), "Linking " + root_.path("/usr/bin/git") + " to " + root_.path(bin + "/git") + "\n");
}

TEST_F(BinariesTree, LogPrintsOnlyWhenVerbose) {
  capture_log();
  B::LOG("one");
  // An absent message prints nothing, not even a newline.
  B::LOG(std::nullopt);
  {
    // The inner Local hides the true set by capture_log until the block ends, so only "two" is
    // lost.
    Tavrin::Local quiet(B::settings.VERBOSE, false);
    B::LOG("two");
  }
  EXPECT_EQ(logged(), "one\n");
}

}  // namespace
