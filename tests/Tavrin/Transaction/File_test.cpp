#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "Tavrin/Transaction/File/Raw.hpp"
#include "Tavrin/Transaction/File/RawReader.hpp"
#include "tests/Tavrin/SafeFile/Helpers.hpp"
#include "tests/support/Fixture.hpp"

namespace TF = Tavrin::Transaction::File;
using namespace Tavrin::Test;
using namespace Tavrin::Test::SafeFileTests;

namespace {

mode_t mode_of(const std::string& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 07777;
}
ino_t inode_of(const std::string& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_ino;
}
int count_entries(const std::string& dir) {
  int n = 0;
  DIR* d = opendir(dir.c_str());
  while (auto* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

TEST(Transaction, PermissionsRequestedOrKept) {
  TempDir dir;
  std::string a = dir / "a", b = dir / "b";
  write_file(a, "x", 0644);
  write_file(b, "x", 0640);
  chmod(b.c_str(), 0640);
  {
    auto t = TF::Raw::open({.path = a});
    ASSERT_TRUE(t);
    EXPECT_EQ(mode_of(a), 0600u) << "an existing file gets the requested (default) permissions";
  }
  {
    auto t = TF::Raw::open({.path = b, .permissions = 0600, .restore_original_permissions = true});
    ASSERT_TRUE(t);
    t->set_data(Tavrin::Value("replaced"));
    EXPECT_TRUE(t->save_and_close_or_die());
  }
  EXPECT_EQ(read_file(b), "replaced");
  EXPECT_EQ(mode_of(b), 0640u);
  EXPECT_EQ(count_entries(dir.path()), 2) << "no lock or temporary file left";
}

TEST(Transaction, InPlaceFromTheFirstChangeOrReplacement) {
  TempDir dir;
  std::string file = dir / "data";
  std::string text(150, 'a');
  write_file(file, text);
  ino_t before = inode_of(file);
  {
    auto t = TF::Raw::open({.path = file});
    EXPECT_EQ(t->length(), 150u);
    EXPECT_EQ(t->substr(100, 50, "tail").value(), std::string(50, 'a'));
    EXPECT_EQ(t->first_modified_offset(), std::optional<std::size_t>(100));
    EXPECT_FALSE(t->substr(500).has_value());
    EXPECT_TRUE(t->save_and_close_or_die());
  }
  EXPECT_EQ(read_file(file), std::string(100, 'a') + "tail");
  EXPECT_EQ(inode_of(file), before) << "saved in place";
  {
    auto t = TF::Raw::open({.path = file});
    t->set_data(Tavrin::Value("whole"));
    EXPECT_TRUE(t->save_and_close_or_die());
  }
  EXPECT_EQ(read_file(file), "whole");
  EXPECT_NE(inode_of(file), before) << "replaced";
}

TEST(Transaction, ValidatorForcesReplacementAndCanRefuse) {
  TempDir dir;
  std::string file = dir / "data";
  write_file(file, "0123456789");
  ino_t before = inode_of(file);
  auto t = TF::Raw::open({.path = file});
  t->substr(5, 1, "X");
  std::string seen;
  TF::SaveOptions refuse;
  refuse.validate_cr = [&](const std::string& temp) {
    seen = read_file(temp);
    return false;
  };
  EXPECT_THROW(t->save_or_die(refuse), Tavrin::Exception);
  EXPECT_EQ(seen, "01234X6789");
  EXPECT_EQ(read_file(file), "0123456789");
  EXPECT_EQ(inode_of(file), before);
  TF::SaveOptions accept;
  accept.validate_cr = [](const std::string&) { return true; };
  accept.mtime = 1000000000;
  t->substr(5, 1, "Y");
  EXPECT_TRUE(t->save_or_die(accept));
  EXPECT_EQ(read_file(file), "01234Y6789");
  struct stat st {};
  stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mtime, 1000000000);
  EXPECT_TRUE(t->close_or_die());
  EXPECT_TRUE(t->close_or_die()) << "a second close does nothing";
}

TEST(Transaction, OpeningRulesAndPairForms) {
  TempDir dir;
  std::string file = dir / "data";
  EXPECT_THROW(TF::Raw::open({.path = ""}), Tavrin::Exception);
  EXPECT_THROW(TF::Raw::open({.path = file, .lock_waittime = 29}), Tavrin::Exception);
  EXPECT_EQ(TF::Raw::open({.path = file, .sysopen_flags = 0}), nullptr);
  EXPECT_NE(access((file + ".lock").c_str(), F_OK), 0);
  {
    auto t = TF::Raw::open({.path = file, .lock_waittime = 30});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->get_data().as_bytes(), "");
    t->set_data(Tavrin::Value("kept?"));
    EXPECT_TRUE(t->abort());
  }
  EXPECT_EQ(read_file(file), "") << "abort closes without saving";
  auto t = TF::Raw::open({.path = file});
  t->set_data(Tavrin::Value(Tavrin::List{}));
  auto r = t->save_and_close();
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  EXPECT_NE(access((file + ".lock").c_str(), F_OK), 0) << "closed even though the save failed";

  write_file(dir / "r", "reader text");
  EXPECT_EQ(TF::RawReader(dir / "r").get_data().as_bytes(), "reader text");
  EXPECT_TRUE(TF::RawReader(dir / "missing").get_data().is_undef());
}

TEST(Transaction, ShortWriteFailsAndInstallsNothing) {
  TempDir dir;
  std::string file = dir / "data";
  write_file(file, "small");
  pid_t pid = spawn([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    auto t = TF::Raw::open({.path = file});
    t->set_data(Tavrin::Value(std::string(10000, 'z')));
    auto r = t->save_and_close();
    return r.ok() ? 1 : 0;
  });
  EXPECT_EQ(wait_child(pid), 0);
  EXPECT_EQ(read_file(file), "small");
  EXPECT_EQ(count_entries(dir.path()), 1) << "no temporary or lock file left";
}

// A small tmpfs mounted on a temporary folder while it lives (root only); ok() is false when
// mounting is not permitted here.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& size) {
    std::string opts = "size=" + size + ",mode=0755";
    ok_ = mount("tavrin-test", dir_.path().c_str(), "tmpfs", 0, opts.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (ok_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  std::string operator/(const std::string& rel) const { return dir_ / rel; }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool ok_ = false;
};

// 400 KB that no shifted copy matches, so any torn mix shows.
std::string distinct_text(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += std::to_string(i) + ",";
  text.resize(size);
  return text;
}

TEST(TransactionFullDisk, FailedInPlaceSavePutsTheOldContentsBack) {
  SmallTmpfs fs("1m");
  if (!fs.ok()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  std::string file = fs / "data";
  const std::string old = distinct_text(400 * 1024);
  write_file(file, old);
  ino_t before = inode_of(file);
  auto t = TF::Raw::open({.path = file, .permissions = 0644});
  // From an early offset the new tail needs more room than the file system has.
  t->substr(1000, 10, std::string(2 << 20, 'N'));
  auto r = t->save();
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error().find(strerror(ENOSPC)), std::string::npos) << r.error();
  EXPECT_EQ(read_file(file), old) << "the old contents are back, at their old length";
  EXPECT_EQ(inode_of(file), before);
  // The transaction goes on: a change that fits saves in place.
  t->set_data(Tavrin::Value(old));
  t->substr(1000, 10, "fits");
  EXPECT_TRUE(t->save_and_close_or_die());
  std::string expect = old;
  expect.replace(1000, 10, "fits");
  EXPECT_EQ(read_file(file), expect);
  EXPECT_EQ(count_entries(fs.path()), 1) << "no lock or temporary file left";
}

TEST(TransactionFullDisk, SizeLimitInTheMiddleOfAnInPlaceSave) {
  TempDir dir;
  std::string file = dir / "data";
  const std::string old = distinct_text(40 * 1024);
  write_file(file, old);
  pid_t pid = spawn([&] {
    // SIGXFSZ keeps its default action: the save itself must turn the limit into an error.
    rlimit lim{64 * 1024, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &lim);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    auto t = TF::Raw::open({.path = file, .permissions = 0644});
    t->substr(100, 10, std::string(200 * 1024, 'N'));
    auto r = t->save();
    if (r.ok()) return 1;
    if (read_file(file) != old) return 2;

    // A save that tears the file and leaves it no way back: the failure says so, the lock is
    // kept through a close, and the file is mended once writing works again.
    bool raised = false;
    try {
      t->_save_or_die({}, 100, [&](int fd, std::size_t) {
        if (write(fd, "torn", 4) != 4) return true;
        rlimit low{50, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &low);
        return false;
      });
    } catch (const Tavrin::Exception& e) {
      raised = Tavrin::get_string(e).find("lock is kept") != std::string::npos;
    }
    if (!raised) return 3;
    if (read_file(file) == old) return 4;
    if (t->close().ok() || Tavrin::SafeFile::is_locked(file) != 1) return 5;
    rlimit high{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &high);
    if (!t->close().ok()) return 6;
    if (read_file(file) != old) return 7;
    return access((file + ".lock").c_str(), F_OK) != 0 ? 0 : 8;
  });
  EXPECT_EQ(wait_child(pid), 0);
  EXPECT_EQ(read_file(file), old);
  EXPECT_EQ(count_entries(dir.path()), 1) << "no lock or temporary file left";
}

int usr1 = 0, usr2 = 0;
TEST(Transaction, EverySignalDeferredDuringAnInPlaceSaveIsDeliveredAfter) {
  TempDir dir;
  std::string file = dir / "data";
  write_file(file, "0123456789");
  pid_t pid = spawn([&] {
    signal(SIGUSR1, [](int) { ++usr1; });
    signal(SIGUSR2, [](int) { ++usr2; });
    auto t = TF::Raw::open({.path = file});
    t->get_data();
    bool quiet_during = false;
    t->_save_or_die({}, 5, [&](int fd, std::size_t) {
      kill(getpid(), SIGUSR1);
      kill(getpid(), SIGUSR2);
      kill(getpid(), SIGUSR1);
      quiet_during = usr1 == 0 && usr2 == 0;
      return write(fd, "abc", 3) == 3;
    });
    if (!quiet_during) return 2;
    if (usr1 < 1 || usr2 != 1) return 3;
    return read_file(file) == "01234abc" ? 0 : 4;
  });
  EXPECT_EQ(wait_child(pid), 0);
}

// One increment of the counter file; in-place or by replacement.
void increment(const std::string& file, bool in_place) {
  auto t = TF::Raw::open({.path = file, .permissions = 0644});
  std::string& text = t->text();
  long n = text.empty() ? 0 : std::stol(text);
  std::string next = std::to_string(n + 1);
  if (in_place && !text.empty()) {
    // Same or longer: rewrite from the first differing byte.
    std::size_t i = 0;
    while (i < text.size() && i < next.size() && text[i] == next[i]) ++i;
    if (i == 0) i = 1, t->substr(0, 1, next.substr(0, 1));
    t->substr(i, std::string::npos, next.substr(i));
  } else {
    t->set_data(Tavrin::Value(next));
  }
  t->save_and_close_or_die();
}

TEST(TransactionConcurrency, EightProcessesNoLostUpdate) {
  TempDir dir;
  std::string file = dir / "counter";
  std::vector<pid_t> kids;
  for (int k = 0; k < 8; ++k) {
    kids.push_back(spawn([&, k] {
      for (int i = 0; i < 200; ++i) increment(file, (i + k) % 2 == 0);
      return 0;
    }));
  }
  for (pid_t p : kids) EXPECT_EQ(wait_child(p), 0);
  EXPECT_EQ(read_file(file), "1600");
}

// Names beside the data file other than the file and its lock file: temporaries left behind.
std::vector<std::string> leftovers(const std::string& dir, const std::string& leaf) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (auto* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != ".." && n != leaf && n != leaf + ".lock") names.push_back(n);
  }
  closedir(d);
  return names;
}

TEST(TransactionConcurrency, KilledHoldersLoseNothingThatCompleted) {
  TempDir dir;
  std::string file = dir / "journal";
  const int workers = 6, kills_wanted = 24;
  const std::size_t saves_wanted = 120;
  // Each worker appends "<id> <seq>" lines, continuing after its last line in the file; a lost
  // update would leave a gap in some worker's sequence. Workers report on one pipe when they
  // hold the lock with their next line ready (and wait for a word), and when that line is saved.
  struct Report {
    int id, saved;
    long seq;
  };
  int reports[2];
  ASSERT_EQ(pipe(reports), 0);
  std::vector<std::unique_ptr<Signal>> go(workers);
  auto worker = [&](int id) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    for (;;) {
      auto t = TF::Raw::open({.path = file, .permissions = 0644, .lock_waittime = 30});
      std::string& text = t->text();
      long last = 0;
      std::istringstream in(text);
      long w, s;
      while (in >> w >> s)
        if (w == id) last = s;
      t->set_data(Tavrin::Value(text + std::to_string(id) + " " + std::to_string(last + 1) + "\n"));
      Report holding{id, 0, last + 1};
      if (write(reports[1], &holding, sizeof holding) != sizeof holding || !go[id]->receive()) return 1;
      t->save_and_close_or_die();
      Report saved{id, 1, last + 1};
      if (write(reports[1], &saved, sizeof saved) != sizeof saved) return 1;
    }
  };
  std::vector<pid_t> kids(workers);
  auto start = [&](int id) {
    go[id] = std::make_unique<Signal>();
    kids[id] = spawn([&, id] { return worker(id); });
  };
  auto kill_and_reap = [&](int id) {
    kill(kids[id], SIGKILL);
    // Killed, not ended by a failure of its own (a lock time-out would end it with 255).
    EXPECT_EQ(wait_child(kids[id]), 128 + SIGKILL) << "worker " << id;
  };
  auto next_report = [&](Report& r) {
    pollfd p{reports[0], POLLIN, 0};
    // Only a guard against a hang: every step reports within milliseconds.
    return poll(&p, 1, 120000) == 1 && read(reports[0], &r, sizeof r) == sizeof r;
  };
  for (int id = 0; id < workers; ++id) start(id);

  std::mt19937 rng(12345);
  std::map<long, std::vector<long>> completed;
  int kills = 0;
  std::size_t saves = 0;
  Report r{};
  for (;;) {
    ASSERT_TRUE(next_report(r)) << "no worker reported";
    if (r.saved) {
      completed[r.id].push_back(r.seq);
      ++saves;
      continue;
    }
    // The reporter holds the lock: the loop ends with it killed there, so that the last lock
    // is left to a dead holder.
    if (kills >= kills_wanted && saves >= saves_wanted) break;
    switch (rng() % 4) {
      case 0:  // killed while it holds the lock
        kill_and_reap(r.id);
        start(r.id);
        ++kills;
        break;
      case 1:  // killed while it saves, or just after
        go[r.id]->send();
        kill_and_reap(r.id);
        start(r.id);
        ++kills;
        break;
      default:
        go[r.id]->send();
    }
  }
  for (int id = 0; id < workers; ++id) kill_and_reap(id);
  // Saves reported before the kills.
  pollfd pending{reports[0], POLLIN, 0};
  while (poll(&pending, 1, 0) == 1 && read(reports[0], &r, sizeof r) == sizeof r)
    if (r.saved) completed[r.id].push_back(r.seq);
  close(reports[0]);
  close(reports[1]);

  // The last holder died holding the lock: this process takes it over because it is gone.
  StderrCapture err;
  auto t = TF::Raw::open({.path = file});
  err.restore();
  EXPECT_NE(err.text().find("the process is gone"), std::string::npos) << err.text();
  std::map<long, std::vector<long>> seqs;
  std::istringstream in(t->text());
  long w, s;
  while (in >> w >> s) seqs[w].push_back(s);
  t->close_or_die();
  for (auto& [id, v] : seqs) {
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], static_cast<long>(i + 1)) << "worker " << id;
  }
  for (auto& [id, done] : completed) {
    for (long seq : done)
      EXPECT_LE(seq, static_cast<long>(seqs[id].size()))
          << "a completed save of worker " << id << " was lost";
  }
  EXPECT_EQ(leftovers(dir.path(), "journal"), std::vector<std::string>{});
}

TEST(TransactionConcurrency, KilledHoldersLeaveNoTemporaryNames) {
  TempDir dir;
  std::string file = dir / "data";
  write_file(file, "0");
  for (int round = 0; round < 24; ++round) {
    Signal inside, never;
    // Killed while it holds the lock, or inside a save by replacement (its new file written
    // under a temporary name, not yet installed).
    pid_t pid = spawn([&] {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      auto t = TF::Raw::open({.path = file, .permissions = 0644});
      if (round % 2 == 0) {
        inside.send();
        never.receive();
      }
      t->set_data(Tavrin::Value(t->text() + "x"));
      TF::SaveOptions o;
      o.validate_cr = [&](const std::string&) {
        inside.send();
        never.receive();
        return true;
      };
      t->save_or_die(o);
      return 0;
    });
    ASSERT_TRUE(inside.receive());
    kill(pid, SIGKILL);
    EXPECT_EQ(wait_child(pid), 128 + SIGKILL);
    // What this holder left; the next one clears it away when it takes the lock over.
    EXPECT_LE(leftovers(dir.path(), "data").size(), 2u) << "round " << round;
  }
  StderrCapture err;
  auto t = TF::Raw::open({.path = file});
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->close_or_die());
  err.restore();
  EXPECT_EQ(read_file(file), "0");
  EXPECT_EQ(count_entries(dir.path()), 1) << "no lock or temporary name left";
}

TEST(Transaction, OwnershipIsApplied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  std::string file = dir / "owned";
  auto t = TF::Raw::open({.path = file, .ownership = std::make_pair(uid_t(65534), gid_t(65534))});
  t->set_data(Tavrin::Value("x"));
  t->save_and_close_or_die();
  struct stat st {};
  stat(file.c_str(), &st);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
