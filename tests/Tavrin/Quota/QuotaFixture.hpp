// A fixture account whose file systems and kernel quota answers are made up: a mount table
// file and a stand-in for quotactl(2) behind Tavrin::Quota::Common's settings.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/quota.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Quota/Common.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin::Test {

class QuotaFixture : public ::testing::Test {
 protected:
  struct Device {
    bool on = true;              // user quotas switched on
    std::uint64_t bsoft = 0;     // soft limit, 1024-byte blocks
    std::uint64_t curspace = 0;  // bytes used
    std::uint64_t isoft = 0;
    std::uint64_t inodes = 0;
    int getquota_errno = 0;  // the per-user query fails with this
  };

  static constexpr uid_t kUid = 1201;

  FixtureRoot root;
  FixtureRoot::Account acct;
  std::string mounts_file;
  std::map<std::string, Device> devices;  // by device name
  int getquota_calls = 0;
  std::unique_ptr<Local<std::string>> mounts_guard;
  std::unique_ptr<Local<std::function<int(int, const Quota::Common::Mount&, int, void*)>>> quotactl_guard;
  std::unique_ptr<Local<std::function<uid_t()>>> euid_guard;

  void SetUp() override {
    reset_process_state();
    acct = root.add_account("fxquota", kUid, kUid);
    root.server_config();
    mounts_file = root.path("/proc-mounts");
    mounts_guard = std::make_unique<Local<std::string>>(Quota::Common::settings.mounts_file, mounts_file);
    quotactl_guard =
        std::make_unique<Local<std::function<int(int, const Quota::Common::Mount&, int, void*)>>>(
            Quota::Common::settings.quotactl, [this](int cmd, const Quota::Common::Mount& m, int id,
                                                     void* addr) { return fake_quotactl(cmd, m, id, addr); });
    euid_guard = std::make_unique<Local<std::function<uid_t()>>>(seams.geteuid, [] { return kUid; });
  }
  void TearDown() override {
    euid_guard.reset();
    quotactl_guard.reset();
    mounts_guard.reset();
    reset_process_state();
  }

  // The mount point of a device below the fixture root.
  std::string mountpoint(const std::string& device) const { return root.path("/mnt" + device); }

  // Writes the mount table with one line per device (plus lines that never count).
  void write_mounts(const std::string& extra = "") {
    std::string text = "proc /proc proc rw,relatime 0 0\n";
    for (const auto& [name, d] : devices) {
      make_dirs(mountpoint(name));
      text += name + " " + mountpoint(name) + " ext4 rw,usrquota 0 0\n";
    }
    write_file(mounts_file, text + extra);
  }

  // One device, or two, with the given limits; quota reader answers from them.
  void quota(std::map<std::string, Device> devs) {
    devices = std::move(devs);
    write_mounts();
  }

  int fake_quotactl(int cmd, const Quota::Common::Mount& m, int id, void* addr) {
    auto it = devices.find(m.device);
    if (it == devices.end() || !it->second.on) {
      errno = ESRCH;
      return -1;
    }
    const Device& d = it->second;
    if (cmd == static_cast<int>(QCMD(Q_GETINFO, USRQUOTA))) return 0;
    if (cmd == static_cast<int>(QCMD(Q_GETQUOTA, USRQUOTA))) {
      ++getquota_calls;
      EXPECT_EQ(id, static_cast<int>(kUid));
      if (d.getquota_errno) {
        errno = d.getquota_errno;
        return -1;
      }
      auto* q = static_cast<struct dqblk*>(addr);
      q->dqb_bsoftlimit = d.bsoft;
      q->dqb_curspace = d.curspace;
      q->dqb_isoftlimit = d.isoft;
      q->dqb_curinodes = d.inodes;
      return 0;
    }
    errno = EINVAL;
    return -1;
  }

  static void set_mtime(const std::string& path, double t) {
    timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(t);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
  }
};

}  // namespace Tavrin::Test
