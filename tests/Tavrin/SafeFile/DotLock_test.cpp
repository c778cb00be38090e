#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "Tavrin/Local.hpp"
#include "Tavrin/SafeFile.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/Tavrin/SafeFile/Helpers.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"
#include "tests/support/Wait.hpp"

namespace SF = Tavrin::SafeFile;
using namespace Tavrin::Test;
using namespace Tavrin::Test::SafeFileTests;

namespace {

bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Whether process `pid` has an inotify watch on the inode `ino` (its descriptors' fdinfo).
bool watches_inode(pid_t pid, ino_t ino) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fdinfo";
  DIR* d = opendir(fds.c_str());
  if (!d) return false;
  bool found = false;
  for (dirent* e; !found && (e = readdir(d));) {
    std::ifstream in(fds + "/" + e->d_name);
    std::string line;
    unsigned long watched = 0;
    while (!found && std::getline(in, line))
      found = std::sscanf(line.c_str(), "inotify wd:%*x ino:%lx", &watched) == 1 && watched == ino;
  }
  closedir(d);
  return found;
}

// Writes a lock file by hand, as a holder would have left it.
void write_lock(const std::string& lock_path, const std::string& contents, mode_t mode = 0644) {
  write_file(lock_path, contents, mode);
  chmod(lock_path.c_str(), mode);
}

TEST(DotLockName, LockPathsAndHashedNames) {
  std::string dir(200, 'd');
  std::string long_leaf(230, 'f');
  struct Case {
    std::string path, expect;
  } cases[] = {
      {"/a/b/file", "/a/b/file.lock"},
      {"<</a/file", "/a/file.lock"},
      {">/a/file\nrest", "/a/file.lock"},
      // lock path over 225, lock file name under: plain name kept
      {"/" + dir + "/" + std::string(30, 'x'), "/" + dir + "/" + std::string(30, 'x') + ".lock"},
  };
  for (const auto& c : cases) EXPECT_EQ(SF::_calculate_lockfile(c.path), c.expect) << c.path;

  std::string hashed = SF::_calculate_lockfile("/some/dir/" + long_leaf);
  EXPECT_EQ(hashed.rfind("/some/dir/", 0), 0u) << hashed;
  EXPECT_EQ(hashed.size(), std::string("/some/dir/").size() + 16 + 5);
  EXPECT_EQ(hashed, SF::_calculate_lockfile("/some/dir/" + long_leaf)) << "stable";
  EXPECT_NE(hashed, SF::_calculate_lockfile("/some/dir/" + long_leaf + "2"));
  std::string bare = SF::_calculate_lockfile(long_leaf);
  EXPECT_EQ(bare.find('/'), std::string::npos);
  EXPECT_EQ(bare.size(), 21u);
}

TEST(DotLockBudget, GrowsWithFileSizeWithinBounds) {
  TempDir dir;
  struct Case {
    off_t size;
    int budget;
  } cases[] = {{100, 196}, {3000000, 300}, {10 * 1000 * 1000, 400}};
  for (const auto& c : cases) {
    std::string p = dir / ("f" + std::to_string(c.size));
    write_file(p, "");
    ASSERT_EQ(truncate(p.c_str(), c.size), 0);
    EXPECT_EQ(SF::_calculate_waittime_for_file(p), c.budget) << c.size;
  }
  EXPECT_EQ(SF::_calculate_waittime_for_file(dir / "missing"), 196);
  // A fixed wait replaces the size-based budget; a fraction of a second rounds up, never to 0.
  struct Fixed {
    double setting;
    int budget;
  } fixed_cases[] = {{7.0, 7}, {0.4, 1}, {0.999, 1}, {1.0, 1}, {2.5, 3}};
  for (const auto& c : fixed_cases) {
    Tavrin::Local fixed(SF::settings.LOCK_WAIT_TIME, c.setting);
    EXPECT_EQ(SF::_calculate_waittime_for_file(dir / "f3000000"), c.budget) << c.setting;
    EXPECT_EQ(SF::_calculate_waittime_for_file(dir / "missing"), c.budget) << c.setting;
  }
}

TEST(DotLock, LockFileHoldsPidAndNameAndIsRemovedOnRelease) {
  TempDir dir;
  std::string file = dir / "data";
  mode_t old = umask(022);
  auto lock = SF::safelock(file);
  umask(old);
  ASSERT_TRUE(lock);
  std::string content = read_file(file + ".lock");
  EXPECT_EQ(content, std::to_string(getpid()) + "\n" + program_invocation_name + "\n");
  struct stat st {};
  ASSERT_EQ(stat((file + ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(SF::is_locked(file), 1);
  EXPECT_EQ(lock->get_inode(), st.st_ino);

  EXPECT_TRUE(SF::safeunlock(lock));
  EXPECT_FALSE(exists(file + ".lock"));
  EXPECT_EQ(SF::is_locked(file), 0);
  // Twice: already released, nothing touched.
  write_lock(file + ".lock", "1\nother\n");
  EXPECT_TRUE(SF::safeunlock(lock));
  EXPECT_TRUE(exists(file + ".lock"));
  lock.reset();
  // The temporary name went with the lock object: only the hand-made lock file is left.
  int entries = 0;
  for (auto* d = opendir(dir.path().c_str()); d;) {
    auto* e = readdir(d);
    if (!e) {
      closedir(d);
      break;
    }
    if (e->d_name[0] != '.') ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(DotLock, SecondLockInSameProcessFailsAtOnce) {
  TempDir dir;
  std::string file = dir / "data";
  auto first = SF::safelock(file);
  ASSERT_TRUE(first);
  // Any wait would last an hour (the test's time-out ends it): failing at once means not waiting.
  Tavrin::Local budget(SF::settings.LOCK_WAIT_TIME, 3600.0);
  Tavrin::Local checks(SF::settings.TIME_BETWEEN_DOTLOCK_CHECKS, 3600.0);
  StderrCapture err;
  auto r = SF::_safelock(file);
  EXPECT_EQ(r.kind, SF::SafelockResult::Kind::DoubleLock);
  EXPECT_NE(err.text().find("already holds"), std::string::npos);
  err.restore();
  EXPECT_EQ(read_file(file + ".lock").substr(0, std::to_string(getpid()).size()), std::to_string(getpid()));
  EXPECT_TRUE(SF::safeunlock(first));
}

TEST(DotLock, StaleLocksAreTakenOverAtOnce) {
  TempDir dir;
  std::string file = dir / "data";
  struct Case {
    std::string name, contents;
  } cases[] = {
      {"dead holder", std::to_string(dead_pid()) + "\nold-program\n"},
      {"no pid", "garbage\n"},
      {"empty file", ""},
      // Our own pid, but written by an earlier process that had it: not a lock of ours.
      {"own pid from an earlier process", std::to_string(getpid()) + "\nold-program\n"},
  };
  // Any wait would last an hour (the test's time-out ends it): taken over at once means no wait.
  Tavrin::Local budget(SF::settings.LOCK_WAIT_TIME, 3600.0);
  Tavrin::Local checks(SF::settings.TIME_BETWEEN_DOTLOCK_CHECKS, 3600.0);
  for (const auto& c : cases) {
    write_lock(file + ".lock", c.contents);
    StderrCapture err;
    auto lock = SF::safelock(file);
    err.restore();
    ASSERT_TRUE(lock) << c.name;
    EXPECT_EQ(read_file(file + ".lock"), std::to_string(getpid()) + "\n" + program_invocation_name + "\n")
        << c.name;
    EXPECT_TRUE(SF::safeunlock(lock)) << c.name;
  }
}

std::string reversed(long long n) {
  std::string s = std::to_string(n);
  return std::string(s.rbegin(), s.rend());
}

TEST(DotLockLitter, TakeoverRemovesTheTemporaryNamesOfProcessesThatAreGone) {
  TempDir dir;
  std::string file = dir / "data", lock = file + ".lock";
  const pid_t dead = dead_pid();
  Signal started, done;
  pid_t live = spawn([&] {
    started.send();
    done.receive();
    return 0;
  });
  ASSERT_TRUE(started.receive());
  const time_t now = time(nullptr);
  // "<path>-<random>-<reversed time>-<reversed pid>", as lock files and replaced files are
  // first written; a temporary lock file holds its maker's pid.
  auto name = [&](const std::string& path, int random, long long t, pid_t pid) {
    return path + "-" + std::to_string(random) + "-" + reversed(t) + "-" + reversed(pid);
  };
  auto plant = [&](const std::string& path, const std::string& contents) {
    write_file(path, contents);
    return path.substr(dir.path().size() + 1);
  };
  std::vector<std::string> removed = {
      plant(name(lock, 1, now, dead), std::to_string(dead) + "\nkilled\n"),
      // Its maker was killed before it wrote its pid.
      plant(name(lock, 8, now, dead), ""),
      // A live process now has the pid, but it started long after the name was made.
      plant(name(lock, 2, now - 1000, live), std::to_string(live) + "\nkilled\n"),
      plant(name(file, 3, now, dead), "the new contents of a killed save"),
  };
  std::vector<std::string> kept = {
      plant(name(lock, 4, now, live), std::to_string(live) + "\nwaiting\n"),
      plant(name(lock, 5, now, dead), "12\nnot the maker's pid\n"),
      plant(name(file, 6, now, live), "a save in progress"),
      plant(file + "-2023-06-12", "a user's file"),
      plant(file + "-1-2-" + reversed(dead), "a time no temporary name holds"),
      plant(dir / "other-7-" + reversed(now) + "-" + reversed(dead), "another file's"),
  };
  write_lock(lock, std::to_string(dead) + "\nkilled\n");
  StderrCapture err;
  auto l = SF::safelock(file);
  err.restore();
  ASSERT_TRUE(l);
  EXPECT_TRUE(SF::safeunlock(l));
  l.reset();
  done.send();
  EXPECT_EQ(wait_child(live), 0);
  std::vector<std::string> left;
  DIR* d = opendir(dir.path().c_str());
  while (auto* e = readdir(d))
    if (e->d_name[0] != '.') left.push_back(e->d_name);
  closedir(d);
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
}

TEST(DotLock, ReleaseLeavesALockThatAnotherProcessTookOver) {
  TempDir dir;
  std::string file = dir / "data";
  auto lock = SF::safelock(file);
  ASSERT_TRUE(lock);
  // Another process replaced the lock file.
  std::string other = dir / "other";
  write_file(other, "1\ninit\n");
  ASSERT_EQ(rename(other.c_str(), (file + ".lock").c_str()), 0);
  StderrCapture err;
  EXPECT_FALSE(SF::safeunlock(lock));
  err.restore();
  EXPECT_EQ(read_file(file + ".lock"), "1\ninit\n");
}

TEST(DotLock, RefusedNamesAndBareLockPaths) {
  StderrCapture err;
  EXPECT_EQ(SF::_safelock("").kind, SF::SafelockResult::Kind::Refused);
  EXPECT_EQ(SF::_safelock(std::string("a\0b", 3)).kind, SF::SafelockResult::Kind::Refused);
  EXPECT_FALSE(SF::safeunlock(std::string()));
  EXPECT_TRUE(SF::safeunlock(std::string("1")));
  err.restore();
  TempDir dir;
  // A lock adopted from a bare path removes the file but, holding no handle, reports nothing.
  write_lock(dir / "x.lock", "1\ninit\n");
  EXPECT_FALSE(SF::safeunlock(dir / "x.lock"));
  EXPECT_FALSE(exists(dir / "x.lock"));
}

TEST(DotLock, LongNamesGetAShorterTemporaryName) {
  TempDir dir;
  // Lock file name of 225 characters: the temporary name beside it would pass 255.
  std::string file = dir / std::string(220, 'n');
  auto lock = SF::safelock(file);
  ASSERT_TRUE(lock);
  EXPECT_TRUE(exists(file + ".lock"));
  EXPECT_TRUE(SF::safeunlock(lock));
}

TEST(DotLock, WaiterWakesSoonAfterRelease) {
  TempDir dir;
  std::string file = dir / "data";
  Signal held;
  pid_t waiter = getpid();
  pid_t child = spawn([&] {
    auto lock = SF::safelock(file);
    struct stat st {};
    if (!lock || stat((file + ".lock").c_str(), &st) != 0) return 1;
    held.send();
    // Releases only once the waiter watches the lock file and sleeps on the watch.
    if (!wait_until([&] { return watches_inode(waiter, st.st_ino) && thread_state(waiter) == 'S'; }))
      return 3;
    return SF::safeunlock(lock) ? 0 : 2;
  });
  ASSERT_TRUE(held.receive());
  // A timed check would come only after an hour (the test's time-out ends it): only the change
  // notification can wake the waiter.
  Tavrin::Local budget(SF::settings.LOCK_WAIT_TIME, 3600.0);
  Tavrin::Local slow(SF::settings.TIME_BETWEEN_DOTLOCK_CHECKS, 3600.0);
  unsigned long woken = SF::_change_wakeups();
  auto lock = SF::safelock(file);
  ASSERT_TRUE(lock);
  EXPECT_GT(SF::_change_wakeups(), woken) << "the change notification woke the waiter";
  EXPECT_EQ(wait_child(child), 0);
  EXPECT_TRUE(SF::safeunlock(lock));
}

TEST(DotLock, TwoTakersOfAStaleLockNeverBothHoldIt) {
  TempDir dir;
  std::string file = dir / "data";
  std::string inside = dir / "inside";
  for (int round = 0; round < 30; ++round) {
    write_lock(file + ".lock", std::to_string(dead_pid()) + "\nold\n");
    Signal go;
    std::vector<pid_t> kids;
    for (int k = 0; k < 3; ++k) {
      kids.push_back(spawn([&] {
        close(go.fds[1]);
        double v;
        go.receive(v);  // released all at once when the parent closes the pipe
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        auto lock = SF::safelock(file);
        if (!lock) return 3;
        // Exclusive marker: fails when another process holds the lock at the same time.
        int fd = open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return 4;
        usleep(5000);
        close(fd);
        unlink(inside.c_str());
        return SF::safeunlock(lock) ? 0 : 5;
      }));
    }
    close(go.fds[1]);
    go.fds[1] = -1;
    for (pid_t k : kids) EXPECT_EQ(wait_child(k), 0) << "round " << round;
  }
}

TEST(DotLock, BudgetSpentWhileTheFileIsKernelLockedTimesOut) {
  TempDir dir;
  std::string file = dir / "data";
  write_file(file, "x");
  Signal held, done;
  pid_t child = spawn([&] {
    auto lock = SF::safelock(file);
    int fd = open(file.c_str(), O_RDWR);
    if (!lock || flock(fd, LOCK_EX) != 0) return 1;
    held.send();
    done.receive();
    return 0;
  });
  ASSERT_TRUE(held.receive());
  Tavrin::Local budget(SF::settings.LOCK_WAIT_TIME, 1.0);
  StderrCapture err;
  EXPECT_THROW(SF::safelock(file), Tavrin::Exceptions::Timeout);
  err.restore();
  EXPECT_EQ(read_file(file + ".lock").substr(0, std::to_string(child).size()), std::to_string(child));
  done.send();
  EXPECT_EQ(wait_child(child), 0);
}

TEST(DotLock, BudgetSpentWithoutKernelLockTakesOver) {
  TempDir dir;
  std::string file = dir / "data";
  write_file(file, "x");
  Signal held, done;
  pid_t child = spawn([&] {
    auto lock = SF::safelock(file);
    if (!lock) return 1;
    held.send();
    done.receive();
    return 0;
  });
  ASSERT_TRUE(held.receive());
  Tavrin::Local budget(SF::settings.LOCK_WAIT_TIME, 1.0);
  StderrCapture err;
  auto lock = SF::safelock(file);
  err.restore();
  ASSERT_TRUE(lock);
  EXPECT_TRUE(SF::safeunlock(lock));
  done.send();
  EXPECT_EQ(wait_child(child), 0);
}

TEST(DotLock, ProbeOfAnUnwritableFileStillSeesTheHoldersKernelLock) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  std::string file = dir / "data";
  write_file(file, "x", 0644);  // root's, not writable for the waiter
  // A live holder (this process) with the lock file and the kernel lock.
  write_lock(file + ".lock", std::to_string(getpid()) + "\nholder\n");
  int fd = open(file.c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  int rc = run_as_user([&] {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    Tavrin::Local budget(SF::settings.LOCK_WAIT_TIME, 1.0);
    try {
      auto lock = SF::safelock(file);
      return lock ? 10 : 11;
    } catch (const Tavrin::Exceptions::Timeout&) {
      return 0;
    }
  });
  EXPECT_EQ(rc, 0);
  close(fd);
}

TEST(DotLock, UnreadableLockFileIsWaitedOnWithoutSpinning) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  std::string file = dir / "data";
  write_lock(file + ".lock", std::to_string(getpid()) + "\nholder\n", 0600);  // root's, unreadable
  int rc = run_as_user([&] {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    Tavrin::Local budget(SF::settings.LOCK_WAIT_TIME, 1.0);
    double cpu0 = cpu_seconds();
    auto lock = SF::safelock(file);  // taken over once the budget is spent
    double cpu = cpu_seconds() - cpu0;
    if (!lock) return 1;
    return cpu < 0.3 ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
}

TEST(DotLock, UnwritableDirectorySkipsOrFails) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  TempDir dir;
  std::string file = dir / "data";  // directory 0755 of root
  int rc = run_as_user([&] {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    {
      Tavrin::Local skip(SF::settings._SKIP_DOTLOCK_WHEN_NO_PERMS, true);
      if (SF::_safelock(file).kind != SF::SafelockResult::Kind::Skipped) return 1;
    }
    if (SF::_safelock(file + "x").kind == SF::SafelockResult::Kind::Skipped) return 2;
    return 3;
  });
  // Without the skip the lock creation raises (the child ends with 255).
  EXPECT_EQ(rc, 255);
  rc = run_as_user([&] {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    return SF::safelock_skip_dotlock_if_not_root(file) == nullptr &&
                   SF::_safelock(file).kind != SF::SafelockResult::Kind::Skipped
               ? 0
               : 1;
  });
  EXPECT_EQ(rc, 255);
}

TEST(KernelLock, ModesAndRetryUntilTheLimit) {
  struct Case {
    std::string mode;
    int write;
  } modes[] = {{"<", 0}, {">", 1}, {">>", 1}, {"+<", 1}, {"+>", 1}, {"+>>", 1},
               {"", 0},  {"0", 0}, {"1", 1},  {"66", 1}, {"64", 0}};
  for (const auto& m : modes) EXPECT_EQ(SF::_is_write_open_mode(m.mode), m.write) << m.mode;

  TempDir dir;
  std::string file = dir / "data";
  write_file(file, "x");
  KernelLockHolder holder(file, LOCK_SH);
  ASSERT_TRUE(holder.holding());
  int fd = open(file.c_str(), O_RDWR);
  // A shared lock is granted next to the holder's shared lock; an exclusive one times out.
  EXPECT_EQ(SF::_do_flock_or_return_exception(fd, "<", file), nullptr);
  flock(fd, LOCK_UN);
  Tavrin::Local wait(SF::settings.MAX_FLOCK_WAIT, 0.3);
  double t0 = mono();
  auto e = SF::_do_flock_or_return_exception(fd, "+<", file);
  double took = mono() - t0;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type(), "Timeout");
  // At least the budget, and clearly not the default minute.
  EXPECT_GT(took, 0.3);
  EXPECT_LT(took, 30.0);
  auto bad = SF::_do_flock_or_return_exception(-1, "<", file);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->type(), "IO::FlockError");
  close(fd);
  EXPECT_EQ(holder.release(), 0);
}

TEST(LockContents, ParsedAsTheProtocolSays) {
  struct Case {
    std::string bytes, pid, name, rest;
  } cases[] = {
      {"123\n", "123", "unknown", "unknown"},
      {"abc45x6\nprog\nmore\nlines", "45", "prog", "more\nlines"},
      {"nodigits\nprog\n", "", "prog", "unknown"},
      {"", "", "unknown", "unknown"},
  };
  for (const auto& c : cases) {
    auto r = Tavrin::SafeFileLock::parse_lock_contents(c.bytes);
    EXPECT_EQ(r.pid, c.pid) << c.bytes;
    EXPECT_EQ(r.name, c.name) << c.bytes;
    EXPECT_EQ(r.rest, c.rest) << c.bytes;
  }
  TempDir dir;
  EXPECT_FALSE(Tavrin::SafeFileLock::fetch_lock_contents_if_exists(dir / "none"));
  write_file(dir / "big", "77\nname\n" + std::string(10000, 'r'));
  auto big = Tavrin::SafeFileLock::fetch_lock_contents_if_exists(dir / "big");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->pid, "77");
  EXPECT_EQ(big->rest.size(), 8192u - 8);
}

TEST(LockObject, CloseAndIdentity) {
  TempDir dir;
  write_file(dir / "x.lock", "1\n");
  auto adopted = Tavrin::SafeFileLock::create(dir / "x.lock", SF::Handle(), std::nullopt);
  EXPECT_FALSE(adopted->close().has_value());
  EXPECT_THROW(adopted->get_path_to_file_being_locked(), Tavrin::Exception);
  int fd = open((dir / "y.lock").c_str(), O_WRONLY | O_CREAT, 0644);
  auto held =
      Tavrin::SafeFileLock::create(dir / "y.lock", SF::Handle(fd, dir / "y.lock"), std::string(dir / "y"));
  EXPECT_EQ(held->get_path_to_file_being_locked(), dir / "y");
  EXPECT_EQ(read_file(dir / "y.lock"), std::to_string(getpid()) + "\n" + program_invocation_name + "\n");
  struct stat st {};
  stat((dir / "y.lock").c_str(), &st);
  EXPECT_EQ(held->get_inode(), st.st_ino);
  EXPECT_EQ(held->close(), std::optional<bool>(true));
}

}  // namespace

namespace {

TEST(DotLockTakeover, ReplacesOnlyTheObservedLockFileAndLinksWhenItIsGone) {
  TempDir dir;
  std::string lock_path = dir / "data.lock";
  std::string temp = dir / "data.lock-temp";
  write_file(temp, "1\nnew\n");
  struct stat st {};

  // Gone: installed with an exclusive link, so the temporary name and the lock share the inode.
  ASSERT_EQ(SF::_overwrite_lockfile_if_inode_mtime_matches(temp, lock_path, 12345, timespec{1, 0}), 1);
  ASSERT_EQ(stat(lock_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  unlink(lock_path.c_str());

  // Present but not the one observed: left alone.
  write_file(lock_path, "2\nother\n");
  ASSERT_EQ(stat(lock_path.c_str(), &st), 0);
  timespec later{st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec};
  EXPECT_EQ(SF::_overwrite_lockfile_if_inode_mtime_matches(temp, lock_path, st.st_ino, later), 0);
  EXPECT_EQ(SF::_overwrite_lockfile_if_inode_mtime_matches(temp, lock_path, st.st_ino + 1, st.st_mtim), 0);
  EXPECT_EQ(read_file(lock_path), "2\nother\n");

  // The observed one: replaced by rename.
  EXPECT_EQ(SF::_overwrite_lockfile_if_inode_mtime_matches(temp, lock_path, st.st_ino, st.st_mtim), 1);
  EXPECT_EQ(read_file(lock_path), "1\nnew\n");
  EXPECT_NE(access(temp.c_str(), F_OK), 0);
}

}  // namespace
