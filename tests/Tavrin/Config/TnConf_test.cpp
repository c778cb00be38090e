/*
 * Loads the server configuration from its file or its cache, shares it in memory, fills in
 * defaults and saves it, and checks each part. The fixture gives a test one configuration file
 * dated at a fixed second and reports an unprivileged user, so a test of root's behaviour has to
 * override that user itself. Both load functions work on one map held in process-wide state;
 * reset_process_state must come between two loads that are meant to read the disk again. The tests
 * of saving use child processes to fill a disk and to write while another process reads.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <set>

#include "Tavrin/Config/LoadTnConf.hpp"
#include "Tavrin/Config/TnConfGuard.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/Child.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin::Config {
namespace {

void set_mtime(const std::string& path, time_t t) {
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(path.c_str(), tv), 0) << path;
}

struct TnConfTest : ::testing::Test {
  ::Tavrin::Test::FixtureRoot root;
  // An unprivileged reader unless a test says otherwise.
  Local<std::function<uid_t()>> euid{seams.geteuid, [] { return uid_t(2001); }};
  // A wait inside the guard returns at once, so it does not slow the tests.
  Local<std::function<void(unsigned)>> no_sleep{TnConfGuard::settings.sleep, [](unsigned) {}};
  std::string conf, cache;
  const time_t t = 1700000000;

  void SetUp() override {
    reset_process_state();
    conf = ConfigFiles::tavrin_config_file();
    cache = ConfigFiles::tavrin_config_cache_file();
    root.server_config("source=file\n");
    // The time is set after the write, which would otherwise leave the file dated now.
    set_mtime(conf, t);
  }
  void TearDown() override { reset_process_state(); }
  // The cache says source=cache where the file says source=file, so one loaded value tells which
  // of the two was read.
  void write_cache(time_t when) {
    ::Tavrin::Test::write_file(cache, "{\"source\":\"cache\",\"server_locale\":\"de\"}");
    set_mtime(cache, when);
  }
};

TEST_F(TnConfTest, CacheIsValidOnlyOneSecondAfterTheFile) {
  struct Case {
    time_t cache_time;
    const char* source;
  } cases[] = {{t + 1, "cache"}, {t + 2, "file"}, {t, "file"}, {t - 1, "file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cache_time - t);
    // Without the reset the map of the row before would be answered from memory.
    reset_process_state();
    write_cache(c.cache_time);
    EXPECT_EQ(to_text(*LoadTnConf::loadtnconf()->find("source")), c.source);
  }
  // The arguments are the time of the file and that of the cache, and a 0 is replaced by the time
  // found on disk. The last row left the cache at t - 1.
  EXPECT_EQ(TnConfGuardFns::_cache_is_valid(t, t + 1), 1);
  EXPECT_EQ(TnConfGuardFns::_cache_is_valid(0, t + 1), 1) << "the configuration's time read from its file";
  EXPECT_EQ(TnConfGuardFns::_cache_is_valid(t, 0), 0) << "the cache file is dated t - 1 now";
  ::unlink(cache.c_str());
  EXPECT_EQ(TnConfGuardFns::_cache_is_valid(t, 0), 0);
}

TEST_F(TnConfTest, SharedMapSeesWritesWithAndWithoutAValidCache) {
  for (bool valid_cache : {true, false}) {
    SCOPED_TRACE(valid_cache);
    reset_process_state();
    if (valid_cache)
      write_cache(t + 1);
    else
      ::unlink(cache.c_str());
    MapPtr first = LoadTnConf::loadtnconf_not_copy();
    EXPECT_EQ(to_text(*first->find("source")), valid_cache ? "cache" : "file");
    first->set("written", Value("yes"));
    // The same pointer as before: there is one shared map, whether it came from the cache or from
    // the file.
    EXPECT_EQ(LoadTnConf::loadtnconf_not_copy(), first);
    EXPECT_EQ(to_text(*LoadTnConf::loadtnconf()->find("written")), "yes");
    // The copy is private.
    LoadTnConf::loadtnconf()->set("copy_only", Value(1));
    EXPECT_FALSE(first->contains("copy_only"));
  }
}

TEST_F(TnConfTest, MissingFilesAndMemoryOnly) {
  ::unlink(conf.c_str());
  EXPECT_TRUE(LoadTnConf::loadtnconf()->empty());
  reset_process_state();
  auto given = std::make_shared<Map>(Map{{"only", Value("memory")}});
  // A map given here is used as it is, without a copy and without reading the disk. A value that
  // is not a map, like the 1 below, gives an empty configuration.
  Local<Value> memory{TnConfGuard::settings.memory_only, Value(given)};
  EXPECT_EQ(LoadTnConf::loadtnconf_not_copy(), given);
  EXPECT_EQ(TnConfGuard::create()->data, given);
  Local<Value> empty{TnConfGuard::settings.memory_only, Value(1)};
  EXPECT_TRUE(LoadTnConf::loadtnconf()->empty());
}

TEST_F(TnConfTest, UnreadableFileIsAnError) {
  ::unlink(conf.c_str());
  ASSERT_EQ(::mkdir(conf.c_str(), 0755), 0);  // exists, cannot be read as a file
  // A missing file gives an empty map, but one that is there and cannot be read must throw, or
  // callers would go on as if nothing were configured.
  EXPECT_THROW(LoadTnConf::loadtnconf(), Exception);
}

TEST_F(TnConfTest, RootGuardLocksFillsDefaultsAndWritesAValidCache) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // Running as root is not enough, because the fixture reports user 2001 to the code under test.
  Local<std::function<uid_t()>> as_root{seams.geteuid, [] { return uid_t(0); }};
  ::unlink(cache.c_str());
  {
    auto guard = TnConfGuard::create();
    EXPECT_TRUE(guard->use_lock);
    EXPECT_TRUE(guard->is_locked);
    EXPECT_TRUE(guard->rw);
    EXPECT_TRUE(guard->data->contains("enable_api_log")) << "a missing key takes its default";
    guard->release_lock();
    EXPECT_FALSE(guard->is_locked);
  }
  // The default has reached the file although save was not called here: creating the guard does
  // it.
  EXPECT_NE(::Tavrin::Test::read_file(conf).find("enable_api_log=0"), std::string::npos);
  EXPECT_EQ(TnConfGuardFns::_cache_is_valid(), 1);
  reset_process_state();
  EXPECT_TRUE(TnConfGuardFns::get_cache().second);
  // A missing file is created empty by root.
  ::unlink(conf.c_str());
  reset_process_state();
  // With no_validate the guard does not look for missing keys, so the new file stays empty.
  TnConfGuard::create({.no_validate = true});
  struct stat st {};
  ASSERT_EQ(::stat(conf.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(TnConfTest, SaveKeepsCommentsOrderOwnerAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  Local<std::function<uid_t()>> as_root{seams.geteuid, [] { return uid_t(0); }};
  // Holds what a plain rewrite from a map would lose: comments, a blank line, a repeated key,
  // blanks around the delimiter, a key without a value, and a last line without a line end.
  const std::string original =
      "# keep uploads small: ticket 42\n"
      "file_upload_max_bytes=1000\n"
      "\n"
      "; the log is for audits\n"
      "enable_api_log=1\n"
      "enable_api_log=2\n"
      "custom = spaced \n"
      "flag_without_value\n"
      "server_locale=de";
  ::Tavrin::Test::write_file(conf, original, 0640);
  ASSERT_EQ(::chown(conf.c_str(), 0, 12), 0);
  // A reader that has the old file open keeps it (and its inode number) while the saves run.
  const int held = ::open(conf.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct stat before {};
  ASSERT_EQ(::fstat(held, &before), 0);
  {
    // The load adds the missing defaults and saves; a later change is saved by the same guard.
    auto guard = TnConfGuard::create();
    guard->set("enable_api_log", Value("0"));
    EXPECT_TRUE(guard->save());
    guard->release_lock();
  }
  // Only the last enable_api_log line changes, from 2 to 0, because the later line is the one that
  // counts. The last old line gets its line end before the defaults are added, or the first of
  // them would run into server_locale=de.
  EXPECT_EQ(::Tavrin::Test::read_file(conf),
            "# keep uploads small: ticket 42\n"
            "file_upload_max_bytes=1000\n"
            "\n"
            "; the log is for audits\n"
            "enable_api_log=1\n"
            "enable_api_log=0\n"
            "custom = spaced \n"
            "flag_without_value\n"
            "server_locale=de\n"
            "file_upload_must_leave_bytes=5\n"
            "disk_usage_include_sqldbs=0\n"
            "disk_usage_include_mailman=1\n");
  struct stat after {};
  ASSERT_EQ(::stat(conf.c_str(), &after), 0);
  // If the old file were not held open, its freed inode number could be given to the new one and
  // this check would fail by chance.
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the old one's place";
  std::string old_contents(original.size() + 1, '\0');
  // Room for one byte more than the original shows a file that has grown. A failed pread gives -1,
  // which is raised to 0 because resize would take it for a huge size.
  old_contents.resize(std::max<ssize_t>(0, ::pread(held, old_contents.data(), old_contents.size(), 0)));
  EXPECT_EQ(old_contents, original) << "the old file itself is never written";
  ::close(held);
  // The new file takes over the mode and group given to the old one above, not those of a freshly
  // created file.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(after.st_gid, 12u);
  EXPECT_EQ(TnConfGuardFns::_cache_is_valid(), 1);
}

TEST_F(TnConfTest, ASaveOnAFullDiskLeavesTheOldFileAndNamesTheError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  const std::string dir = conf.substr(0, conf.rfind('/'));
  const std::string leaf = conf.substr(dir.size() + 1);
  const std::string warnings = root.root() + "/warnings";
  // An administrator's file that lacks the keys a save adds, just below one page.
  std::string original = "# keep uploads small: ticket 42\n";
  // Each round adds 11 to 13 bytes and the last one starts below 4000, so the text ends at 4012
  // bytes at most, within a page of 4096.
  for (int i = 0; original.size() < 4000; ++i) original += "key" + std::to_string(i) + "=value\n";
  pid_t child = ::Tavrin::Test::spawn([&] {
    ::alarm(60);
    // The private namespace keeps the small file system invisible outside the child and lets it
    // vanish with it. The code 77 stands for "cannot be tried here"; the other codes name the step
    // that failed.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") != 0)
      return 77;
    // Standard error goes to a file outside the small mount, where the parent can read it after
    // the child has ended.
    int log = ::open(warnings.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0 || ::dup2(log, 2) < 0) return 2;
    ::Tavrin::Test::write_file(conf, original);
    // Set without a Local, since the change ends with the child process.
    seams.geteuid = [] { return uid_t(0); };
    // Made before the disk is full and without adding defaults, so that nothing is saved yet;
    // find_missing_keys later gives the save something to write.
    auto guard = TnConfGuard::create({.no_validate = true});
    if (!guard->is_locked) return 3;
    // The rest of the file system is taken.
    int fill = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    // A write may be cut short when space runs out, so the loop goes on until one fails and no
    // room is left.
    while (::write(fill, block.data(), block.size()) > 0) {
    }
    guard->find_missing_keys();
    if (guard->save()) return 4;
    if (::Tavrin::Test::read_file(conf) != original) return 5;
    guard->release_lock();
    // Checked again after the release, because the guard still holds changes that could not be
    // saved.
    if (::Tavrin::Test::read_file(conf) != original) return 6;
    // No temporary file stays behind.
    const std::set<std::string> expected = {".", "..", leaf, "filler"};
    DIR* d = ::opendir(dir.c_str());
    for (dirent* e; d && (e = ::readdir(d));)
      if (!expected.count(e->d_name)) return 7;
    if (d) ::closedir(d);
    return 0;
  });
  int rc = ::Tavrin::Test::wait_child(child);
  if (rc == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(rc, 0) << "5, 6: the file changed; 7: a temporary file stayed";
  const std::string warned = ::Tavrin::Test::read_file(warnings);
  // The warning has to carry the system's own text for a full disk, so that an administrator can
  // see the cause.
  EXPECT_NE(warned.find(errno_text(ENOSPC)), std::string::npos) << warned;
}

TEST_F(TnConfTest, AReaderSeesTheOldFileOrTheNewOneWhole) {
  if (!::Tavrin::Test::can_drop_privileges()) GTEST_SKIP() << "needs root";
  ::Tavrin::Test::write_file(conf, "# the administrator's notes\nrevision=0\nfile_upload_max_bytes=1000\n");
  int stop[2];
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
  // Root rewrites the file until the reader is done (the pipe's end closes).
  pid_t writer = ::Tavrin::Test::spawn([&] {
    ::alarm(120);
    ::close(stop[1]);
    ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
    seams.geteuid = [] { return uid_t(0); };
    char c;
    // Nothing is written to the pipe. While the parent holds its end open the non-blocking read
    // fails with -1 and the loop goes on; once it is closed, read returns 0 and the loop stops.
    // The child has to close its own copy of that end first, or it would not see the closing.
    for (int i = 1; i < 1000000 && ::read(stop[0], &c, 1) != 0; ++i) {
      auto guard = TnConfGuard::create({.no_validate = true});
      // A new number in each round gives each save a real change to write.
      guard->set("revision", Value(std::to_string(i)));
      if (!guard->save()) return 1;
      guard->release_lock();
    }
    return 0;
  });
  ASSERT_GT(writer, 0);
  ::close(stop[0]);
  // The reader starts counting once the first rewrite is there, and counts the loads that lack
  // the configuration's keys.
  int rc = ::Tavrin::Test::run_as_user([&] {
    ::alarm(120);
    // The reset drops the map held in memory, so each load goes back to the disk.
    auto load = [] {
      reset_process_state();
      return TnConfGuard::create({.no_validate = true})->data;
    };
    for (MapPtr m; !(m = load()) || !m->contains("revision") || to_text(*m->find("revision")) == "0";) {
    }
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
      MapPtr m = load();
      // An empty file would lack both keys, and one cut after its first lines would lack
      // file_upload_max_bytes, which comes last.
      if (!m || !m->contains("revision") || !m->contains("file_upload_max_bytes")) ++torn;
    }
    return torn ? 1 : 0;
  });
  ::close(stop[1]);
  EXPECT_EQ(::Tavrin::Test::wait_child(writer), 0);
  EXPECT_EQ(rc, 0) << "a reader loaded an empty or cut configuration";
}

TEST_F(TnConfTest, ReentrantLoadIsRefused) {
  // Set by hand to imitate a load in progress. It is cleared again below because the flag is
  // shared by the whole process and would make later loads throw.
  TnConfGuardState::IN_LOAD = true;
  EXPECT_THROW(LoadTnConf::loadtnconf(), Exception);
  TnConfGuardState::IN_LOAD = false;
}

}  // namespace
}  // namespace Tavrin::Config
