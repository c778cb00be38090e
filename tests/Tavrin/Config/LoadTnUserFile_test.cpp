/*
 * Parses account files into records, loads them by user name and keeps a JSON cache of them, and
 * checks each of these steps. The parser tests work on a text in memory, while the load tests put
 * accounts below a fixture root. To see where a record came from, the cache tests add a marker key
 * to the cache that the account file lacks: if the marker comes back, the cache was served.
 * Process-wide state is reset around each fixture test because the current user's record is
 * remembered between calls.
 */
#include "Tavrin/Config/LoadTnUserFile.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "Tavrin/Config/Constants.hpp"
#include "Tavrin/Config/HasTnUserFile.hpp"
#include "Tavrin/Config/LoadTnUserFile/CurrentUser.hpp"
#include "Tavrin/Config/SourceIdentity.hpp"
#include "Tavrin/Config/TnUser/Defaults.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

namespace LT = Tavrin::Config::LoadTnUserFile;
using Tavrin::Value;
using Tavrin::Test::FixtureRoot;

namespace {

// In JSON a string keeps its quotes, so the comparisons below also tell the text "20" from the
// number 20.
std::string text(const Value& v) {
  return Tavrin::JSON::Dump(v);
}

// Sets access and modification time alike. The nanoseconds are needed because the cache tests make
// changes within one second.
void set_mtime(const std::string& path, time_t sec, long nsec) {
  timespec ts[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

}  // namespace

TEST(TnUserParse, FormatRules) {
  auto rec = LT::parse_tnuser_file_buffer(
      "DNS=  Example.COM \n"
      "DNS1=other.org\n"
      "DNS2=example.com\n"
      "DNS3=both.net\n"
      "XDNS1=both.net\n"
      "XDNS2=gone.net\n"
      "HOMEDIRPATHS=/home/a\n"
      "HOMEDIRPATHS12=/home/b\n"
      "HOMEDIRPATHSX=/home/c\n"
      "  # comment=1\n"
      "K#EY=v\n"
      "SPACED  =  value  \n"
      "\n"
      "no delimiter\n"
      "MTIME=5\n"
      "MAXPOP=10\n"
      "MAXPOP=20\n"
      "USER=a_b.c\n"
      "CHILD_WORKLOADS=Mail,Web,\n");
  auto& m = rec->map();
  // The main domain loses its outer blanks and its capitals. An ordinary value such as SPACED
  // keeps its blanks; only those around its key are dropped.
  EXPECT_EQ(text(m["DOMAIN"]), R"("example.com")");
  // DNS2 repeats the main domain and is left out. The name both.net is live as well as dead in the
  // file: it stays here and is missing from DEADDOMAINS. The list does not follow the order of the
  // file.
  EXPECT_EQ(text(m["DOMAINS"]), R"(["both.net","other.org"])");
  EXPECT_EQ(text(m["DEADDOMAINS"]), R"(["gone.net"])");
  // Only digits, or nothing, may follow the name for a line to join the list: HOMEDIRPATHS12 does,
  // while HOMEDIRPATHSX stays a key of its own.
  EXPECT_EQ(text(m["HOMEDIRLINKS"]), R"(["/home/a","/home/b"])");
  EXPECT_EQ(text(m["HOMEDIRPATHSX"]), R"("/home/c")");
  // A # marks a comment only as the first character after any blanks; inside K#EY it belongs to
  // the key.
  EXPECT_FALSE(m.contains("  # comment"));
  EXPECT_EQ(text(m["K#EY"]), R"("v")");
  EXPECT_EQ(text(m["SPACED"]), R"("  value  ")");
  EXPECT_FALSE(m.contains("MTIME")) << "computed keys never come from the file";
  EXPECT_EQ(text(m["MAXPOP"]), R"("20")");
  // Derived from USER by leaving out the underscore and the dot: a_b.c becomes abc.
  EXPECT_EQ(text(m["DBOWNER"]), R"("abc")");
  EXPECT_EQ(text(m["LOCALE"]), R"("en")");
  // Tells a reader of the record that en is the default and was not chosen in the file.
  EXPECT_EQ(text(m["__LOCALE_MISSING"]), "1");
  EXPECT_EQ(text(m["RS"]), std::string("\"") + Tavrin::Config::Constants::DEFAULT_TAVRIN_THEME + "\"");
  EXPECT_EQ(text(m["MAXSQL"]), R"("unlimited")") << "defaults stay where the file is silent";
  // The comma at the end makes a last, empty entry, and the count of 3 includes it.
  EXPECT_EQ(rec->child_workloads(), (std::vector<std::string>{"Mail", "Web", ""}));
  EXPECT_EQ(rec->child_workloads_count(), 3u);
  // Unlike DOMAINS, this view includes the main domain and puts it first.
  EXPECT_EQ(text(Value(rec->domains_ar())), R"(["example.com","both.net","other.org"])");
}

TEST(TnUserParse, DefaultsAndRecordViews) {
  // The count has to be changed together with the table whenever a default is added or removed.
  EXPECT_EQ(Tavrin::Config::TnUser::Defaults::DEFAULTS_KV().size(), 26u);
  auto rec = LT::parse_tnuser_file_buffer("LOCALE=de\nCONTACTEMAIL=\nCONTACTEMAIL2=b@x\n");
  EXPECT_FALSE(rec->map().contains("__LOCALE_MISSING"));
  EXPECT_FALSE(rec->map().contains("DBOWNER")) << "no USER, no DBOWNER";
  // The empty first address is dropped, so a caller gets only addresses with text.
  EXPECT_EQ(text(Value(rec->contact_emails_ar())), R"(["b@x"])");
  EXPECT_TRUE(rec->child_workloads().empty());
  EXPECT_EQ(rec->child_workloads_count(), 0u);
  // adopt shares the map.
  auto map = std::make_shared<Tavrin::Map>();
  auto obj = Tavrin::Config::TnUser::Object::adopt(map);
  obj->map().set("X", Value(1));
  EXPECT_TRUE(map->contains("X"));
}

class TnUserLoad : public ::testing::Test {
 protected:
  FixtureRoot root;
  // Runs after root is built, and the reset in TearDown runs before root is removed, so no state
  // outlives the folder it was read from.
  void SetUp() override { Tavrin::reset_process_state(); }
  void TearDown() override { Tavrin::reset_process_state(); }
};

TEST_F(TnUserLoad, LoadAddsUserVersionAndMtime) {
  root.add_account("alice", 1001, 1001, "DNS=alice.test\nUSER=ignored\nLOCALE=fr\n");
  auto rec = LT::load("alice", {.quiet = true});
  auto& m = rec->map();
  // The name asked for wins over the USER line in the file, and DBOWNER follows it.
  EXPECT_EQ(text(m["USER"]), R"("alice")");
  EXPECT_EQ(text(m["DBOWNER"]), R"("alice")");
  EXPECT_EQ(to_number(m["__CACHE_DATA_VERSION"]), LT::CACHE_DATA_VERSION);
  struct stat st;
  ASSERT_EQ(stat(LT::user_file("alice").c_str(), &st), 0);
  // MTIME holds whole seconds, although the check of the cache against the file looks at fractions
  // too.
  EXPECT_EQ(to_number(m["MTIME"]), static_cast<double>(st.st_mtime));
  EXPECT_EQ(text(m["DOMAIN"]), R"("alice.test")");
}

TEST_F(TnUserLoad, MissingEmptyInvalidAndAdmin) {
  root.write("/var/tavrin/users/empty", "");
  // A missing account has three answers: load gives an empty record, load_if_exists a null pointer
  // and load_or_die an exception. An empty file counts as missing for load.
  EXPECT_TRUE(LT::load("nobodyhere", {.quiet = true})->empty());
  EXPECT_TRUE(LT::load("empty", {.quiet = true})->empty());
  EXPECT_EQ(LT::load_if_exists("nobodyhere"), nullptr);
  EXPECT_THROW(LT::load_or_die("nobodyhere"), Tavrin::Exceptions::UserNotFound);
  // Names that are empty, climb out of the folder or hold a slash or a line break are not looked
  // up. load_if_exists throws for them, so its null means a proper name without an account.
  for (const char* bad : {"", "..", "a/b", "x\ny", "../../etc/passwd"}) {
    EXPECT_TRUE(LT::load(bad, {.quiet = true})->empty()) << bad;
    EXPECT_THROW(LT::load_if_exists(bad), Tavrin::Exceptions::UserNotFound) << bad;
    EXPECT_FALSE(Tavrin::Config::HasTnUserFile::has_tnuser_file(bad)) << bad;
  }
  auto admin = LT::load(LT::ADMIN_NAME);
  EXPECT_EQ(text(admin->map()["USER"]), std::string("\"") + LT::ADMIN_NAME + "\"");
  EXPECT_EQ(text(admin->map()["DOMAINS"]), "[]");
  EXPECT_EQ(text(admin->map()["LOCALE"]), R"("en")");
  // The file option reads another path; load_file parses without cache.
  root.write("/tmp/other", "DNS=other.test\n");
  root.add_account("bob", 1002, 1002);
  // The account bob has a file of his own; the option changes only where the record is read from.
  EXPECT_EQ(text(LT::load("bob", {.file = root.path("/tmp/other")})->map()["DOMAIN"]), R"("other.test")");
  EXPECT_EQ(text(LT::load_file(root.path("/tmp/other"))->map()["DOMAIN"]), R"("other.test")");
  EXPECT_THROW(LT::load_file(root.path("/tmp/none")), Tavrin::Exceptions::IO::FileOpenError);
  EXPECT_TRUE(Tavrin::Config::HasTnUserFile::has_tnuser_file("bob"));
  EXPECT_TRUE(Tavrin::Config::HasTnUserFile::has_readable_tnuser_file("bob"));
  EXPECT_FALSE(Tavrin::Config::HasTnUserFile::has_tnuser_file("empty"));
}

TEST_F(TnUserLoad, CacheWrittenServedAndRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "the cache is written by root only";
  root.add_account("carol", 1003, 1003, "DNS=carol.test\n");
  const std::string file = LT::user_file("carol");
  const std::string cache = LT::cache_file("carol");
  ASSERT_EQ(chown(file.c_str(), 0, 1003), 0);
  // A fixed base time, against which the steps below move the file and the cache by nanoseconds or
  // seconds.
  set_mtime(file, 1'700'000'000, 0);
  // Called for its side effect: a load by root writes the cache that is checked next.
  LT::load("carol");
  struct stat st;
  ASSERT_EQ(stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 1003u);

  // Served: the cache holds a marker the file does not.
  auto mark_cache = [&](const std::string& key, Value v) {
    // Each call rewrites the cache and so gives it a new time; the steps that depend on the time
    // set it afterwards.
    Value data = Tavrin::JSON::Load(Tavrin::Test::read_file(cache));
    data[key] = v;
    Tavrin::Test::write_file(cache, Tavrin::JSON::Dump(data), 0640);
  };
  mark_cache("MARK", Value("cached"));
  // Only 500 nanoseconds newer than the file and in the same second, which is enough to be served.
  set_mtime(cache, 1'700'000'000, 500);
  EXPECT_EQ(text(LT::load("carol")->map()["MARK"]), R"("cached")");
  EXPECT_EQ(to_number(LT::load("carol")->map()["MTIME"]), 1'700'000'000);

  // A change of the user file within the same second makes the cache stale.
  set_mtime(file, 1'700'000'000, 900);
  // The file is now at 900 nanoseconds and the cache at 500; in whole seconds they would look
  // equal. This load also rewrites the cache without the marker, so the next step has to add it
  // again.
  EXPECT_FALSE(LT::load("carol")->map().contains("MARK"));

  // Future-dated: ignored.
  mark_cache("MARK", Value("cached"));
  set_mtime(file, 1'700'000'000, 0);
  set_mtime(cache, 4'000'000'000, 0);
  EXPECT_FALSE(LT::load("carol")->map().contains("MARK"));

  // Another data version: deleted, then rebuilt by the root load.
  mark_cache("MARK", Value("cached"));
  mark_cache("__CACHE_DATA_VERSION", Value(1));
  // A hundred seconds after the file, so the time gives no reason to refuse this cache.
  set_mtime(cache, 1'700'000'100, 0);
  EXPECT_FALSE(LT::load("carol")->map().contains("MARK"));
  Value rebuilt = Tavrin::JSON::Load(Tavrin::Test::read_file(cache));
  EXPECT_EQ(to_number(rebuilt["__CACHE_DATA_VERSION"]), LT::CACHE_DATA_VERSION);
  EXPECT_FALSE(rebuilt.as_map().contains("MARK"));

  // A non-root process reads the cache and never writes one.
  EXPECT_TRUE(LT::clear_cache("carol"));
  // The cache was cleared just before, so a failing stat shows that this load wrote none. The load
  // still has to find the right domain in the account file.
  int rc = Tavrin::Test::run_as_user(
      [&] {
        auto rec = LT::load("carol", {.quiet = true});
        struct stat s;
        return (text(rec->map()["DOMAIN"]) == R"("carol.test")" && stat(cache.c_str(), &s) != 0) ? 0 : 1;
      },
      1003, 1003);
  EXPECT_EQ(rc, 0);
}

TEST_F(TnUserLoad, CacheOfAReplacedFileIsNotServed) {
  if (geteuid() != 0) GTEST_SKIP() << "the cache is written by root only";
  root.add_account("gil", 1007, 1007, "DNS=gil.test\nOWNER=reseller1\n");
  const std::string file = LT::user_file("gil");
  const std::string cache = LT::cache_file("gil");
  // The account is suspended and given away while a root load parses the old contents: the
  // new file is installed before the cache of the old one is written, so it is the older of
  // the two.
  int calls = 0;
  Tavrin::Local<std::function<void()>> race{
      LT::settings.before_cache_write, [&] {
        // Only the first cache write is raced; later loads write the cache too and must leave the
        // file alone.
        if (calls++) return;
        Tavrin::Test::write_file(file + ".new", "DNS=gil.test\nOWNER=reseller2\nSUSPENDED=1\n");
        // The rename puts another file under the same path, where a write in place would have kept
        // the old one's identity.
        ASSERT_EQ(rename((file + ".new").c_str(), file.c_str()), 0);
      }};
  EXPECT_EQ(text(LT::load("gil")->map()["OWNER"]), R"("reseller1")") << "this load read the old file";
  ASSERT_EQ(calls, 1);
  // By its time the cache would pass, as it was written after the new file. The source identity
  // stored in it names the old file, so the account file is parsed again.
  auto rec = LT::load("gil");
  EXPECT_EQ(text(rec->map()["OWNER"]), R"("reseller2")");
  EXPECT_EQ(text(rec->map()["SUSPENDED"]), R"("1")");
  EXPECT_FALSE(rec->map().contains(Tavrin::Config::SourceIdentity::KEY)) << "the identity stays in the cache";

  // A cache that names no source (as written before identities were kept) is not trusted; the
  // next root load replaces it.
  Value old_form = Tavrin::JSON::Load(Tavrin::Test::read_file(cache));
  old_form.as_map().erase(Tavrin::Config::SourceIdentity::KEY);
  old_form["MARK"] = Value("old form");
  Tavrin::Test::write_file(cache, Tavrin::JSON::Dump(old_form), 0640);
  EXPECT_FALSE(LT::load("gil")->map().contains("MARK"));
  Value rebuilt = Tavrin::JSON::Load(Tavrin::Test::read_file(cache));
  EXPECT_FALSE(rebuilt.as_map().contains("MARK"));
  EXPECT_TRUE(rebuilt.as_map().contains(Tavrin::Config::SourceIdentity::KEY));
}

TEST_F(TnUserLoad, UsersCacheDirMovesAFileAside) {
  const std::string dir = LT::users_cache_dir();
  Tavrin::Test::write_file(dir, "not a folder");
  LT::create_users_cache_dir();
  struct stat st;
  // lstat does not follow links, so a link to a folder would fail the next check.
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(Tavrin::Test::read_file(dir + LT::MISPLACED_SUFFIX), "not a folder");
}

TEST_F(TnUserLoad, LockedLoadHoldsAndReleases) {
  root.add_account("dave", 1004, 1004, "DNS=dave.test\n");
  // The caller gets the record together with the open handle and the lock, and has to close them
  // with safeclose.
  auto locked = LT::_load_locked("dave");
  ASSERT_TRUE(locked);
  EXPECT_EQ(Tavrin::SafeFile::is_locked(LT::user_file("dave")), 1);
  // The handle stands at the start of the file again, ready for the caller to read or rewrite it.
  EXPECT_EQ(lseek(locked->fh->fd(), 0, SEEK_CUR), 0);
  EXPECT_EQ(text(locked->record->map()["DOMAIN"]), R"("dave.test")");
  EXPECT_TRUE(Tavrin::SafeFile::safeclose(*locked->fh, locked->lock));
  EXPECT_EQ(Tavrin::SafeFile::is_locked(LT::user_file("dave")), 0);
  // A plain load leaves no lock behind.
  LT::load("dave");
  EXPECT_EQ(Tavrin::SafeFile::is_locked(LT::user_file("dave")), 0);
}

TEST_F(TnUserLoad, CurrentUserMemo) {
  root.add_account("erin", 1005, 1005, "DNS=erin.test\n");
  root.add_account("fay", 1006, 1006, "DNS=fay.test\n");
  namespace CU = Tavrin::Config::LoadTnUserFile::CurrentUser;
  auto a = CU::load("erin");
  a->map().set("CHANGED", Value(1));
  // The same object comes back, so a change made through one pointer is seen by later callers of
  // this user.
  EXPECT_EQ(CU::load("erin"), a);
  EXPECT_TRUE(CU::load("erin")->map().contains("CHANGED"));
  EXPECT_NE(CU::load("fay"), a);
  Tavrin::reset_process_state();
  EXPECT_FALSE(CU::load("fay")->map().contains("CHANGED"));
}
