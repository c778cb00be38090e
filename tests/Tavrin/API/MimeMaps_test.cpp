// The system and user MIME and handler maps, and the system map's cache.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tavrin/API/Mime/Maps.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/Child.hpp"
#include "tests/support/Fixture.hpp"

using namespace Tavrin;
using namespace Tavrin::API::Mime;
using ::testing::HasSubstr;
namespace T = Tavrin::Test;

namespace {

// The fixture's clock returns this instant, so every cache age below is exact to the second and
// the boundary cases do not depend on when the tests run.
constexpr time_t kNow = 1'750'000'000;

// Sets access and modification time to whole seconds. utimensat works on the path without opening
// it, so this also serves for a FIFO. A failed ASSERT leaves only this helper; the calling test
// goes on with the failure recorded.
void set_mtime(const std::string& path, time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Member order matters here: root is built first, then the paths taken from it, then the guards
// that use those paths. Destruction runs the other way, so the guards end while the strings they
// refer to still exist.
class MimeMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    T::make_dirs(root.path("/cache"));
    T::make_dirs(home + "/public_html");
  }
  void TearDown() override { reset_process_state(); }

  void write_conf(const std::string& name, const std::string& text) {
    std::string path = conf + "/" + name;
    T::write_file(path, text);
    // Two lifetimes back makes the configuration older than the caches the tests write. With its
    // real modification time it would count as changed after the cache, and no cache would be
    // used.
    set_mtime(path, kNow - 2 * CACHE_TTL);
  }
  // A cache file of `types` made-up types, written `age` seconds before now.
  void write_cache(int types, time_t age, std::string text = "") {
    // Empty text means "generate the map", so this helper cannot write an empty cache file. With
    // types = 2 the map is x-cached/t0 = .c0 and x-cached/t1 = .c1, names the built-in map does
    // not hold, which lets a test tell a used cache from a rebuilt map.
    if (text.empty()) {
      Map m;
      for (int i = 0; i < types; ++i)
        m.set("x-cached/t" + std::to_string(i), Value(".c" + std::to_string(i)));
      text = JSON::Dump(Value(std::move(m)));
    }
    T::write_file(cache, text, 0600);
    // The time is set after the write, since writing would move it again. A negative age puts the
    // file in the future.
    set_mtime(cache, kNow - age);
  }
  std::string log() { return T::read_file(log_file); }

  T::FixtureRoot root;
  std::string conf = root.path("/usr/local/apache/conf");
  std::string home = root.path("/home/u");
  std::string htaccess = home + "/public_html/.htaccess";
  std::string cache = root.path("/cache/mime_types");
  std::string log_file = root.path("/test_log");
  Local<std::function<SafeDir::Home::Context()>> home_guard{
      SafeDir::Home::settings.provider,
      SafeDir::Home::fixed({.homedir = home, .abshomedir = home, .uid = "1000"})};
  // The lambda captures this and reads the member at each call, so a test can move the cache
  // simply by assigning to it.
  Local<std::function<std::string()>> cache_guard{settings.cache_file, [this] { return cache; }};
  Local<std::function<timespec()>> clock{seams.realtime, [] { return timespec{kNow, 0}; }};
  Local<std::optional<std::string>> log_guard{Logger::settings.STD_LOG_FILE,
                                              std::optional<std::string>(log_file)};
};

TEST_F(MimeMaps, SystemMapFromBuiltInsTypesFileAndResourceConfiguration) {
  // One line for each parsing case: a comment, several extensions, a tab with trailing blanks, a
  // repeat of a built-in type, a type without extensions, an indented line, and the extension "0",
  // which counts as none.
  write_conf("mime.types",
             "# comment\n"
             "text/html html htm\n"
             "image/png\tpng   \n"
             "application/x-tar tar\n"
             "application/x-compress\n"
             "   text/indented ind\n"
             "application/x-zero 0\n");
  // Here leading blanks are accepted but the directive matches only in lower case, so the
  // "AddType" line is ignored. For text/html the built-in .shtml, then html htm, then .shtml html
  // reduce to ".shtml htm html"; the dot sorts before letters.
  write_conf("srm.conf",
             "addtype text/html .shtml html\n"
             "  addtype image/png .png\n"
             "AddType text/capital cap\n"
             "addtype text/new b a b\n");
  MimeMap map = _system_mime();
  // Every list is sorted and free of repeats; the built-in ".shtml" and ".tar" stay.
  EXPECT_EQ(map.at("text/html"), ".shtml htm html");
  EXPECT_EQ(map.at("image/png"), ".png png");
  EXPECT_EQ(map.at("application/x-tar"), ".tar tar");
  EXPECT_EQ(map.at("text/new"), "a b");
  EXPECT_EQ(map.at("application/x-compress"), ".Z");  // a type without extensions adds nothing
  EXPECT_EQ(map.at("application/x-gzip"), ".gz .tgz");
  for (const char* absent : {"text/indented", "text/capital", "application/x-zero"})
    EXPECT_FALSE(map.count(absent)) << absent;
  // The two additions are image/png and text/new; the other accepted lines extend types that are
  // already built in.
  EXPECT_EQ(map.size(), system_mimes().size() + 2);

  // The cache holds the same map, readable only by its owner.
  struct stat st;
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  Value cached = JSON::LoadFile(cache);
  ASSERT_TRUE(cached.is_map());
  EXPECT_EQ(cached.as_map().size(), map.size());
  EXPECT_EQ(to_text(*cached.find("text/html")), ".shtml htm html");
}

TEST_F(MimeMaps, CacheIsUsedOnlyWhileValid) {
  write_conf("mime.types", "text/plain txt\n");
  write_conf("srm.conf", "");
  write_conf("httpd.conf", "");
  // A case with empty text uses the generated map of that many types; otherwise the text is
  // written as it stands and types is ignored.
  struct Case {
    const char* what;
    int types;
    time_t age;
    std::string text;
    bool used;
  };
  for (const auto& c : {
           Case{"an hour old, five types", 5, 3600, "", true},
           Case{"just under a day", 6, 86399, "", true},
           Case{"written this second", 5, 0, "", false},
           Case{"from the future", 5, -10, "", false},
           Case{"a day old", 5, 86400, "", false},
           Case{"four types", 4, 60, "", false},
           Case{"not JSON", 0, 60, "{broken", false},
           Case{"a JSON list", 0, 60, "[\"a\",\"b\",\"c\",\"d\",\"e\"]", false},
           Case{"lists that are not text", 0, 60, R"({"a":[1],"b":[1],"c":[1],"d":[1],"e":[1]})", false},
       }) {
    // Each round writes the cache anew, so a rebuild in one case cannot leave a valid cache for
    // the next. The rows fix the limits: 86399 seconds is still fresh and 86400 is not, age 0 is
    // refused, and five types are enough where four are not.
    write_cache(c.types, c.age, c.text);
    MimeMap map = _system_mime();
    if (c.used) {
      EXPECT_EQ(map.size(), static_cast<std::size_t>(c.types)) << c.what;
      EXPECT_FALSE(map.count("text/html")) << c.what << ": a used cache gets no built-in types";
    } else {
      EXPECT_EQ(map.at("text/plain"), "txt") << c.what;
      EXPECT_TRUE(map.count("text/html")) << c.what;
      EXPECT_EQ(JSON::LoadFile(cache).as_map().size(), map.size())
          << c.what << ": the cache is written again";
    }
  }
}

TEST_F(MimeMaps, ChangedMainConfigurationInvalidatesTheCache) {
  write_conf("httpd.conf", "");
  write_cache(5, 60);
  // The size of 5 proves that the cache was used and so not rewritten; its time is still kNow - 60
  // for the next step.
  EXPECT_EQ(_system_mime().size(), 5u);
  // Now the configuration, at kNow - 30, is newer than the cache at kNow - 60, though the cache is
  // well within its lifetime.
  set_mtime(conf + "/httpd.conf", kNow - 30);
  EXPECT_TRUE(_system_mime().count("text/html"));
}

TEST_F(MimeMaps, FailedCacheWriteIsLoggedAndTheMapStillReturned) {
  cache = root.path("/no/such/folder/mime_types");
  MimeMap map = _system_mime();
  // No configuration files were written, so the result is exactly the built-in map.
  EXPECT_EQ(map, system_mimes());
  EXPECT_THAT(log(), HasSubstr(cache));
  struct stat st;
  EXPECT_NE(::stat(cache.c_str(), &st), 0);
}

// The cache lies in the account's home: a link put in its place is replaced itself, never
// followed to its target (as root that could be any file), and a FIFO there is not waited on.
TEST_F(MimeMaps, CacheWriteReplacesAPlantedLinkAndSkipsAFifo) {
  const std::string victim = root.path("/victim");
  T::write_file(victim, "root:x:0:0::/root:/bin/sh\n");
  // Within the cache's lifetime, so that the reader would take it.
  set_mtime(victim, kNow - 60);
  ASSERT_EQ(::symlink(victim.c_str(), cache.c_str()), 0);
  EXPECT_TRUE(_system_mime().count("text/html"));
  EXPECT_EQ(T::read_file(victim), "root:x:0:0::/root:/bin/sh\n");
  struct stat st {};
  ASSERT_EQ(::lstat(cache.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced by the cache";
  EXPECT_TRUE(JSON::LoadFile(cache).is_map());

  ASSERT_EQ(::unlink(cache.c_str()), 0);
  ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0);
  // Sixty seconds old is fresh, so age alone gives the reader no reason to pass over the FIFO.
  set_mtime(cache, kNow - 60);
  // A hang ends the child (the alarm only guards a failing case).
  pid_t pid = T::spawn([] {
    ::alarm(60);
    // The exit code carries the result back, because a failed expectation in the child would not
    // reach this process. The replaced cache file is visible to the parent through the file
    // system.
    return _system_mime().count("text/html") ? 0 : 1;
  });
  EXPECT_EQ(T::wait_child(pid), 0) << "128 + 14: it waited on the FIFO";
  ASSERT_EQ(::lstat(cache.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the FIFO is replaced by the cache";
}

TEST_F(MimeMaps, UserMimeMapKeepsOrderAndDropsRepeats) {
  EXPECT_FALSE(_user_mime().map);
  EXPECT_FALSE(_user_mime().message);
  struct stat st;
  EXPECT_NE(::stat(htaccess.c_str(), &st), 0) << "the missing file must stay missing";

  // Unlike the system files, the directive matches in any case, while the type keeps its own
  // spelling. Indentation and a carriage return at the end are dropped, and a type with no
  // extension, or only "0", gives no entry.
  T::write_file(htaccess,
                "# AddType text/commented .no\n"
                "AddType text/x-a .b .a\n"
                "  addtype text/x-a .c .a   \r\n"
                "ADDTYPE Text/X-Case .up\n"
                "AddType text/x-empty\n"
                "AddType text/x-zero 0\n"
                "AddHandler cgi-script .cgi\n");
  auto user = _user_mime();
  ASSERT_TRUE(user.map);
  // The two text/x-a lines join in order of first appearance: .b .a, then .c is appended and the
  // second .a is dropped. The system map would have sorted them.
  EXPECT_EQ(*user.map, (MimeMap{{"text/x-a", ".b .a .c"}, {"Text/X-Case", ".up"}}));
}

TEST_F(MimeMaps, UnopenableHtaccessGivesAMessageNamingTheFile) {
  // A directory fails to read even for root, whereas permission bits would not stop a test run as
  // root.
  T::make_dirs(htaccess);  // readable, but holds no lines to read
  auto mime = _user_mime();
  auto handlers = _user_handlers();
  EXPECT_FALSE(mime.map);
  EXPECT_FALSE(handlers.map);
  for (const auto& message : {mime.message, handlers.message}) {
    ASSERT_TRUE(message);
    EXPECT_THAT(*message, HasSubstr(htaccess));
  }
  EXPECT_THAT(log(), HasSubstr(htaccess));
}

TEST_F(MimeMaps, SystemHandlersFromBuiltInsAndLinesThatBeginTheLine) {
  EXPECT_EQ(_system_handlers(), system_types());  // no resource configuration file
  // The key is the whole extension list as written, so ".shtml .shtm" stands beside the built-in
  // ".shtml" instead of extending it. The directive matches in any case, but only at the start of
  // the line.
  write_conf("srm.conf",
             "AddHandler server-parsed .shtml .shtm\n"
             "addhandler cgi-script .cgi .pl .plx .ppl .perl\n"
             "ADDHANDLER php-script .php  \n"
             "  AddHandler indented .ind\n"
             "#AddHandler commented .no\n"
             "AddHandler lonely\n");
  HandlerMap map = _system_handlers();
  EXPECT_EQ(map.at(".shtml"), "server-parsed");
  EXPECT_EQ(map.at(".shtml .shtm"), "server-parsed");
  EXPECT_EQ(map.at(".cgi .pl .plx .ppl .perl"), "cgi-script");
  EXPECT_EQ(map.at(".php  "), "php-script");  // trailing blanks stay in the key
  // These are the four keys looked up above, so the indented, commented and extensionless lines
  // added nothing.
  EXPECT_EQ(map.size(), 4u);
}

TEST_F(MimeMaps, UserHandlersCreateTheMissingFile) {
  auto none = _user_handlers();
  EXPECT_FALSE(none.map);
  EXPECT_FALSE(none.message);
  EXPECT_EQ(T::read_file(htaccess), "");

  T::write_file(htaccess,
                "  AddHandler cgi-script .cgi .pl  \n"
                "addhandler php-script .php\n"
                "AddHandler other-script .php\n"
                "AddHandler nothing\n");
  auto user = _user_handlers();
  ASSERT_TRUE(user.map);
  // The user reader accepts indentation and trims the end of the key, unlike the system reader.
  // For the repeated key .php the later line wins.
  EXPECT_EQ(*user.map, (HandlerMap{{".cgi .pl", "cgi-script"}, {".php", "other-script"}}));
}

TEST_F(MimeMaps, FetchFileMtime) {
  T::write_file(root.path("/f"), "");
  set_mtime(root.path("/f"), 12345);
  EXPECT_EQ(_fetch_file_mtime(root.path("/f")), 12345);
  // An empty name, "0" and a missing file all give 0 rather than an error.
  for (const char* none : {"", "0"}) EXPECT_EQ(_fetch_file_mtime(none), 0);
  EXPECT_EQ(_fetch_file_mtime(root.path("/missing")), 0);
}

}  // namespace

namespace {

// Runs without the fixture's guards, so the default cache path and the real clock are in use. The
// account is registered under the effective user and group ids, which is what the default path is
// looked up by.
TEST(MimeMapsCache, LivesInTheEffectiveUsersDataStore) {
  reset_process_state();
  T::FixtureRoot root;
  auto me = root.add_account("cacheowner", ::geteuid(), ::getegid());
  std::string cache = me.home + "/.tavrin/datastore/" + std::string(CACHE_NAME);
  // An ASSERT, so that a wrong path ends the test before _system_mime writes a cache there.
  ASSERT_EQ(settings.cache_file(), cache);
  MimeMap map = _system_mime();
  EXPECT_EQ(JSON::LoadFile(cache).as_map().size(), map.size());
  reset_process_state();
}

}  // namespace
