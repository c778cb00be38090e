/*
 * Exercises a YAML data store that has two caches in front of it: one in the process's memory, one
 * in a JSON .cache file beside the data. The tests tell these layers apart by writing a marked
 * value into the cache file and by calling clear_cache to take the memory out of play. A locked
 * load keeps a .lock file until the save, which is what makes a read-modify-write cycle whole
 * between processes. The last two tests need root and plant symbolic links to see where a root
 * writer's files end up.
 */
#include "Tavrin/CachedDataStore.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/YAML.hpp"
#include "tests/Tavrin/SafeFile/Helpers.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

using Tavrin::CachedDataStore;
using Tavrin::Value;
using namespace Tavrin::Test;
using namespace Tavrin::Test::SafeFileTests;

namespace {

// The memory cache belongs to the process and not to the fixture, so it is emptied on both sides
// of a test. dir must stay declared before file and cache, whose initialisers use it.
class DataStore : public ::testing::Test {
 protected:
  void SetUp() override { CachedDataStore::clear_cache(); }
  void TearDown() override { CachedDataStore::clear_cache(); }
  TempDir dir;
  std::string file = dir / "data.yaml";
  std::string cache = dir / "data.cache";
};

void set_mtime(const std::string& p, time_t t) {
  timespec ts[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

TEST_F(DataStore, CacheFileNames) {
  // A .yaml ending is replaced; a name without one has .cache added.
  EXPECT_EQ(CachedDataStore::cache_file_for("/a/hooks.yaml"), "/a/hooks.cache");
  EXPECT_EQ(CachedDataStore::cache_file_for("/a/userdata"), "/a/userdata.cache");
}

TEST_F(DataStore, UnchangedFileIsServedFromTheCachesUntilItChanges) {
  write_file(file, "---\nkey: value\n");
  auto first = CachedDataStore::loaddatastore(file);
  ASSERT_TRUE(first);
  EXPECT_EQ(Tavrin::to_text(first->data()["key"]), "value");
  EXPECT_EQ(access(cache.c_str(), F_OK), 0) << "the cache file is written";
  auto second = CachedDataStore::loaddatastore(file);
  EXPECT_EQ(second->data().map_ptr(), first->data().map_ptr()) << "the memory cache's own structure";

  // Without the memory cache the cache file serves: a marked copy of it shows that it was read.
  CachedDataStore::clear_cache();
  std::string text = read_file(cache);
  Value c = Tavrin::JSON::Load(std::string_view(text));
  c["data"]["key"] = Value("from cache");
  write_file(cache, Tavrin::JSON::Dump(c));
  // Rewriting the cache file gave it a new time. It gets the data file's own back, nanoseconds
  // included, so that it is neither older than the data nor in the future.
  struct stat st {};
  stat(file.c_str(), &st);
  timespec ts[2] = {st.st_mtim, st.st_mtim};
  utimensat(AT_FDCWD, cache.c_str(), ts, 0);
  EXPECT_EQ(Tavrin::to_text(CachedDataStore::loaddatastore(file)->data()["key"]), "from cache");

  // A new modification time makes the next load parse the data file again.
  set_mtime(file, st.st_mtime + 5);
  // The cache file still holds the marked text, so this value can only come from parsing the YAML.
  EXPECT_EQ(Tavrin::to_text(CachedDataStore::loaddatastore(file)->data()["key"]), "value");
}

TEST_F(DataStore, CacheFilesOlderThanTheDataOrInTheFutureAreIgnored) {
  // The data file is 50 seconds old. A delta of -100 makes the cache file 150 seconds old, older
  // than its data; 100000 puts it 99950 seconds into the future.
  for (long delta : {-100L, 100000L}) {
    CachedDataStore::clear_cache();
    write_file(file, "---\nk: real\n");
    set_mtime(file, time(nullptr) - 50);
    CachedDataStore::loaddatastore(file);
    std::string text = read_file(cache);
    Value c = Tavrin::JSON::Load(std::string_view(text));
    c["data"]["k"] = Value("stale");
    write_file(cache, Tavrin::JSON::Dump(c));
    set_mtime(cache, time(nullptr) - 50 + delta);
    // The load above also filled the memory cache, which would answer before the altered cache
    // file was looked at.
    CachedDataStore::clear_cache();
    EXPECT_EQ(Tavrin::to_text(CachedDataStore::loaddatastore(file)->data()["k"]), "real") << delta;
    // Passing over the bad cache file is not enough: the same load must replace it, or the stale
    // text would stay for later readers.
    EXPECT_EQ(read_file(cache).find("stale"), std::string::npos) << "rewritten";
  }
}

TEST_F(DataStore, ACacheIsValidOnlyForTheFileItWasMadeFrom) {
  // Rewrites within the same second, of the same size, with no cache refresh: the old cache
  // file must not stand for the new data.
  for (int round = 0; round < 20; ++round) {
    // In round 3 the cache file is made from n: 3 and the data then becomes n: 4, so a load that
    // gives 3 has trusted the old cache. The remainder by 10 keeps the number at one digit, and so
    // the size equal: round 9 goes from 9 to 0.
    CachedDataStore::clear_cache();
    write_file(file, "---\nn: " + std::to_string(round % 10) + "\n");
    CachedDataStore::loaddatastore(file);  // writes the cache file
    CachedDataStore::StoreOptions o;
    o.data = Value::map({{"n", Value((round + 1) % 10)}});
    // With both switches off the save leaves the cache file as the load wrote it, now out of step
    // with the data.
    o.cache_file = false;
    o.enable_memory_cache = false;
    ASSERT_TRUE(CachedDataStore::savedatastore(file, o));
    CachedDataStore::clear_cache();
    EXPECT_EQ(CachedDataStore::loaddatastore(file)->data()["n"], Value((round + 1) % 10)) << round;
  }
}

// The large file loads as usual and is only not kept. The small one shows that the memory cache
// works at all, so that the count of 0 is due to size.
TEST_F(DataStore, LargeFilesStayOutOfTheMemoryCache) {
  write_file(file, "---\nbig: " + std::string(600000, 'x') + "\n");
  auto s = CachedDataStore::loaddatastore(file);
  ASSERT_TRUE(s);
  EXPECT_EQ(CachedDataStore::get_cache().count(file), 0u);
  write_file(dir / "small.yaml", "---\na: 1\n");
  CachedDataStore::loaddatastore(dir / "small.yaml");
  EXPECT_EQ(CachedDataStore::get_cache().count(dir / "small.yaml"), 1u);
}

TEST_F(DataStore, LockedLoadOfAMissingFileCreatesItAndSaveReleases) {
  // This umask would cut a new file's 0644 down to 0600. Finding 0644 below shows that the mode is
  // applied in spite of it.
  mode_t old = umask(077);
  auto s = CachedDataStore::loaddatastore(file, true);
  umask(old);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->is_locked());
  // A file just created holds no data, which is undefined and not an empty map; a caller must set
  // data before it saves.
  EXPECT_TRUE(s->data().is_undef());
  struct stat st {};
  stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(access((file + ".lock").c_str(), F_OK), 0);
  s->data(Value::map({{"hooks", Value::list({Value("one")})}}));
  EXPECT_TRUE(s->save());
  EXPECT_NE(access((file + ".lock").c_str(), F_OK), 0) << "released";
  // A save ends the locked load: lock file gone, handle closed. Further changes need a new load.
  EXPECT_FALSE(s->fh().is_open());
  CachedDataStore::clear_cache();
  EXPECT_EQ(Tavrin::to_text(CachedDataStore::fetch_ref(file)["hooks"].at(0)), "one");

  auto m = CachedDataStore::loaddatastore(dir / "other.yaml", true, nullptr, {.mode = 0600});
  stat((dir / "other.yaml").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Saving without data writes nothing but still releases the lock.
  StderrCapture err;
  EXPECT_FALSE(m->save());
  EXPECT_NE(access((dir / "other.yaml.lock").c_str(), F_OK), 0);
  EXPECT_EQ(read_file(dir / "other.yaml"), "");
}

TEST_F(DataStore, LockedLoadThatCannotLockIsReadOnlyAndRefusesToSave) {
  write_file(file, "---\nv: 1\n");
  auto holder = CachedDataStore::loaddatastore(file, true);
  ASSERT_TRUE(holder->is_locked());
  StderrCapture err;
  auto second = CachedDataStore::loaddatastore(file, true);  // this process holds the lock already
  // A load that can't get the lock still returns an object, not null, so a caller that means to
  // write must ask is_locked first. Its data can be changed in memory, but save refuses and the
  // file keeps the holder's version.
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->is_locked());
  EXPECT_TRUE(second->lock_failed());
  second->data(Value::map({{"v", Value(2)}}));
  EXPECT_FALSE(second->save());
  err.restore();
  EXPECT_EQ(read_file(file), "---\nv: 1\n");
  EXPECT_EQ(holder->abort(), 1);
}

TEST_F(DataStore, MemoryCacheCleanupKeepsTheOldestHalf) {
  // With a limit of 9, the first nine files fill the cache without a cleanup. The tenth sets it
  // off: half of 9, rounded down, leaves the four oldest, f0 to f3, and f9 joins them, which makes
  // 5. File times and loading order rise together here, so both give the same oldest files.
  Tavrin::Local max(CachedDataStore::settings.MAX_CACHE_ELEMENTS, std::size_t(9));
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(dir / ("f" + std::to_string(i) + ".yaml"));
    write_file(files.back(), "---\ni: " + std::to_string(i) + "\n");
    set_mtime(files.back(), 1000000 + i);
  }
  for (int i = 0; i < 9; ++i) CachedDataStore::loaddatastore(files[i]);
  EXPECT_EQ(CachedDataStore::get_cache().size(), 9u);
  CachedDataStore::loaddatastore(files[9]);
  auto& c = CachedDataStore::get_cache();
  EXPECT_EQ(c.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.count(files[i]), 1u) << i;
  EXPECT_EQ(c.count(files[9]), 1u);
}

TEST_F(DataStore, NonUtf8DataSurvivesTheDataFile) {
  // Three letters and two bytes that are not valid UTF-8, hence the length of 5. The second value
  // is text that looks like a number.
  Value data = Value::map({{"name", Value(std::string("caf\xe9\xff", 5))}, {"n", Value("10")}});
  ASSERT_TRUE(CachedDataStore::store_ref(file, data, {.cache_file = false, .enable_memory_cache = false}));
  // With neither cache left, the values must survive the YAML text itself, both written and read.
  unlink(cache.c_str());
  CachedDataStore::clear_cache();
  auto s = CachedDataStore::loaddatastore(file);
  EXPECT_TRUE(s->data() == data);
}

TEST_F(DataStore, CopiesClonesAndVerify) {
  write_file(file, "---\na: 1\nb: [1, 2]\n");
  Value into = Value::map({{"pre", Value(0)}});
  CachedDataStore::load_ref(file, &into);
  // The loaded keys are added to the map passed in: pre stays and a and b join it, which makes 3.
  EXPECT_EQ(into.size(), 3u);
  Value m = CachedDataStore::fetch_ref(file);
  m["a"] = Value(5);
  EXPECT_EQ(CachedDataStore::load_ref(file)["a"], Value(1)) << "a copy, not the cache";
  // The second argument asks for a list. This file's top level is a map, so the result is an empty
  // list and not the map.
  EXPECT_TRUE(CachedDataStore::fetch_ref(file, true).is_list());
  EXPECT_EQ(CachedDataStore::fetch_ref(file, true).size(), 0u);
  // Three outcomes to keep apart: 1 for a file that holds a map, 0 for one with bare text, and an
  // exception for a missing one. loaddatastore answers null for that last case.
  EXPECT_EQ(CachedDataStore::verify(file), 1);
  write_file(dir / "scalar.yaml", "--- just text\n");
  EXPECT_EQ(CachedDataStore::verify(dir / "scalar.yaml"), 0);
  EXPECT_THROW(CachedDataStore::verify(dir / "missing.yaml"), Tavrin::Exception);
  EXPECT_EQ(CachedDataStore::loaddatastore(dir / "missing.yaml"), nullptr);
  StderrCapture err;
  EXPECT_EQ(CachedDataStore::loaddatastore(""), nullptr);
}

TEST_F(DataStore, TwoProcessesReadModifyWriteLoseNothing) {
  // The file must hold a map before the children start, as their first read is unlocked and counts
  // anything else as an error.
  CachedDataStore::store_ref(file, Value::map({{"count", Value(0)}}));
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    // The exit status tells what went wrong: 2, an unlocked read found no map; 3, the lock was not
    // obtained; 4, the save failed.
    kids.push_back(spawn([&, k] {
      for (int i = 0; i < 100; ++i) {
        // An unlocked read through the caches, then a locked update.
        Value seen = CachedDataStore::load_ref(file);
        if (!seen.is_map()) return 2;
        auto s = CachedDataStore::loaddatastore(file, true);
        if (!s->is_locked()) return 3;
        // The number is taken from the data loaded under the lock and not from seen, which the
        // other process may have overtaken since.
        long n = static_cast<long>(Tavrin::to_number(s->data()["count"]));
        s->data()["count"] = Value(n + 1);
        s->data()["w" + std::to_string(k)] = Value(i + 1);
        if (!s->save()) return 4;
      }
      return 0;
    }));
  }
  for (pid_t p : kids) EXPECT_EQ(wait_child(p), 0);
  // The parent's memory may still hold the count of 0 it stored before the children ran.
  CachedDataStore::clear_cache();
  Value d = CachedDataStore::load_ref(file);
  // Two children with 100 rounds each make 200; one lost update would leave the count lower. w0
  // and w1 hold each child's last round, so neither wiped out the other's key.
  EXPECT_EQ(d["count"], Value(200));
  EXPECT_EQ(d["w0"], Value(100));
  EXPECT_EQ(d["w1"], Value(100));
  // The cache file agrees with the data file.
  unlink(cache.c_str());
  CachedDataStore::clear_cache();
  EXPECT_EQ(CachedDataStore::load_ref(file)["count"], Value(200));
}

}  // namespace

// The caches of a home are the account's to replace by links: a root writer neither writes nor
// re-modes what such a link leads to.
TEST_F(DataStore, PlantedLinksLeaveTheirTargetsUntouched) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own links as the account";
  TempDir outside;
  write_file(outside / "passwd", "root:x:0:0:root:/root:/bin/sh\n", 0644);
  write_file(outside / "data.yaml", "---\nkey: theirs\n", 0644);
  const std::string store = dir / ".tavrin/datastore";
  make_dirs(store);
  auto plant = [](const std::string& target, const std::string& at) {
    ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
    // lchown changes the link itself; chown would follow it and give the target away.
    ASSERT_EQ(lchown(at.c_str(), 1000, 1000), 0);
  };
  // The MIME cache of the connector, a data store and its cache file.
  plant(outside / "passwd", store + "/mime_types");
  plant(outside / "data.yaml", store + "/x.yaml");
  plant(outside / "passwd", store + "/x.cache");
  Tavrin::FileUtils::Write::overwrite(store + "/mime_types", "{}", 0600);
  // The load asks for 0600 while the target has 0644, so a mode change through the link would show
  // in the checks below.
  ASSERT_TRUE(CachedDataStore::loaddatastore(store + "/x.yaml", false, nullptr, {.mode = 0600}));
  ASSERT_TRUE(CachedDataStore::store_ref(store + "/x.yaml", Value::map({{"key", Value("mine")}})));

  EXPECT_EQ(read_file(outside / "passwd"), "root:x:0:0:root:/root:/bin/sh\n");
  EXPECT_EQ(read_file(outside / "data.yaml"), "---\nkey: theirs\n");
  struct stat st {};
  ASSERT_EQ(stat((outside / "passwd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(stat((outside / "data.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "the load's mode was not applied through the link";
  EXPECT_EQ(read_file(store + "/mime_types"), "{}");
  // Counts the names that don't begin with a dot, here the two files written at the start.
  DIR* d = opendir(outside.path().c_str());
  int names = 0;
  while (dirent* e = readdir(d)) names += e->d_name[0] != '.';
  closedir(d);
  EXPECT_EQ(names, 2) << "no temporary file was made beside a target";
}

// The account's link at ~/.tavrin or at ~/.tavrin/datastore, to a root folder outside the home:
// a root writer's saves, locked loads, cache files and Write calls in the store refuse the way
// through it, and nothing outside is written or created. A link of root's own is followed.
TEST_F(DataStore, LinkedFoldersOfTheStoreKeepRootsWritesOut) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root to act for an account";
  struct Case {
    const char* at;  // below the home
    uid_t owner;     // of the link
    bool followed;
  };
  // The first two cases differ in the depth of the link, the last two only in its owner, so the
  // owner alone decides whether it is followed.
  const Case cases[] = {{".tavrin", kUnprivilegedUid, false},
                        {".tavrin/datastore", kUnprivilegedUid, false},
                        {".tavrin/datastore", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.at) + (c.followed ? ", root's link" : ", the account's link"));
    CachedDataStore::clear_cache();
    TempDir root;
    // The account must be able to pass through this folder to reach its home.
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    const std::string home = root / "home", outside = root / "outside";
    make_dirs(home + "/.tavrin");
    make_dirs(outside + "/datastore");
    ASSERT_EQ(chown(home.c_str(), kUnprivilegedUid, kUnprivilegedGid), 0);
    ASSERT_EQ(chown((home + "/.tavrin").c_str(), kUnprivilegedUid, kUnprivilegedGid), 0);
    // A data file that is there to be read: its cache file would be written beside it.
    write_file(outside + "/datastore/z.yaml", "---\nkey: theirs\n", 0644);
    const std::string link = home + "/" + c.at;
    // Either way the store's path ends in the same outside folder: a link at .tavrin leads to
    // outside, where datastore is found below it, and a link at .tavrin/datastore leads straight
    // there.
    const std::string target = std::string(c.at) == ".tavrin" ? outside : outside + "/datastore";
    if (std::string(c.at) == ".tavrin") {
      // make_dirs created .tavrin as a real folder, which must go before a link can take its name.
      // Nothing has been made at .tavrin/datastore, so that case needs no removal.
      ASSERT_EQ(rmdir(link.c_str()), 0);
    }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);

    const std::string ds = home + "/.tavrin/datastore";
    const Value data = Value::map({{"key", Value("mine")}});
    // Both start as false because a refusal may come as an exception, which skips the assignment.
    // A returned false counts the same for the store.
    bool stored = false, wrote = false;
    try {
      stored = CachedDataStore::store_ref(ds + "/x.yaml", data);
    } catch (const Tavrin::Exceptions::IO::TempFileCreateError& e) {
      EXPECT_EQ(e.error_number(), ELOOP);
    }
    auto locked = CachedDataStore::loaddatastore(ds + "/y.yaml", CachedDataStore::LOCK);
    ASSERT_TRUE(locked);
    locked->data(data);
    const bool saved = locked->save();
    // Reading through the link is allowed in all three cases. What differs is the cache file this
    // load would write beside z.yaml.
    ASSERT_TRUE(CachedDataStore::loaddatastore(ds + "/z.yaml"));
    try {
      Tavrin::FileUtils::Write::overwrite(ds + "/mime_types", "{}", 0644);
      wrote = true;
    } catch (const Tavrin::Exceptions::IO::TempFileCreateError& e) {
      EXPECT_EQ(e.error_number(), ELOOP);
    }

    std::vector<std::string> names;
    DIR* d = opendir((outside + "/datastore").c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    if (d) closedir(d);
    // readdir gives names in no set order, and the comparison below needs one.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(stored, c.followed);
    EXPECT_EQ(saved, c.followed);
    EXPECT_EQ(wrote, c.followed);
    if (c.followed) {
      // Three data files with a cache file each, and mime_types. A lock file left by y.yaml would
      // show up here as an eighth name.
      EXPECT_EQ(names, (std::vector<std::string>{"mime_types", "x.cache", "x.yaml", "y.cache", "y.yaml",
                                                 "z.cache", "z.yaml"}));
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"z.yaml"}) << "nothing was created outside the home";
      EXPECT_EQ(read_file(outside + "/datastore/z.yaml"), "---\nkey: theirs\n");
    }
  }
}
