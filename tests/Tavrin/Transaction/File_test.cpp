#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>

#include <map>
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
  struct stat st{};
  stat(p.c_str(), &st);
  return st.st_mode & 07777;
}
ino_t inode_of(const std::string& p) {
  struct stat st{};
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
  struct stat st{};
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
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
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
    return r.ok ? 1 : 0;
  });
  EXPECT_EQ(wait_child(pid), 0);
  EXPECT_EQ(read_file(file), "small");
  EXPECT_EQ(count_entries(dir.path()), 1) << "no temporary or lock file left";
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

TEST(TransactionConcurrency, KilledHoldersLoseNothingThatCompleted) {
  TempDir dir;
  std::string file = dir / "journal";
  const int workers = 6;
  // Each worker appends "<id> <seq>" lines, continuing after its last line in the file; a
  // lost update would leave a gap in some worker's sequence.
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
      t->save_and_close_or_die();
    }
    return 0;
  };
  std::vector<pid_t> kids;
  for (int id = 0; id < workers; ++id) kids.push_back(spawn([&, id] { return worker(id); }));
  std::mt19937 rng(12345);
  double start = mono();
  int kills = 0;
  while (mono() - start < 6.0) {
    usleep(20000 + rng() % 60000);
    int victim = static_cast<int>(rng() % workers);
    kill(kids[victim], SIGKILL);
    // Killed, not ended by a failure of its own (a lock time-out would end it with 255).
    EXPECT_EQ(wait_child(kids[victim]), 128 + SIGKILL);
    ++kills;
    kids[victim] = spawn([&, victim] { return worker(victim); });
  }
  for (pid_t p : kids) {
    kill(p, SIGKILL);
    EXPECT_EQ(wait_child(p), 128 + SIGKILL);
  }
  // A last holder may have died holding the lock: this process takes it over at once.
  double t0 = mono();
  auto t = TF::Raw::open({.path = file});
  EXPECT_LT(mono() - t0, 2.0);
  std::map<long, std::vector<long>> seqs;
  std::istringstream in(t->text());
  long w, s;
  std::size_t lines = 0;
  while (in >> w >> s) {
    seqs[w].push_back(s);
    ++lines;
  }
  t->close_or_die();
  EXPECT_GT(kills, 20);
  EXPECT_GT(lines, 100u);
  for (auto& [id, v] : seqs) {
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], static_cast<long>(i + 1)) << "worker " << id;
  }
}

TEST(Transaction, OwnershipIsApplied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  std::string file = dir / "owned";
  auto t = TF::Raw::open({.path = file, .ownership = std::make_pair(uid_t(65534), gid_t(65534))});
  t->set_data(Tavrin::Value("x"));
  t->save_and_close_or_die();
  struct stat st{};
  stat(file.c_str(), &st);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
