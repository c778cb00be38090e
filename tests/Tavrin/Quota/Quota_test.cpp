#include "Tavrin/Quota.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "Tavrin/Config/LoadTnConf.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Filesys/Info.hpp"
#include "Tavrin/Finally.hpp"
#include "Tavrin/Form.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Shared.hpp"
#include "Tavrin/Tavrin.hpp"
#include "Tavrin/UserDatastore.hpp"
#include "tests/Tavrin/Quota/QuotaFixture.hpp"

using namespace Tavrin;

namespace {

constexpr std::uint64_t MiB = 1048576;

class QuotaTest : public Test::QuotaFixture {
 protected:
  std::string cache_file() const { return *Quota::_cache_file("fxquota"); }
  // Forgets what the process knows, as a new request would.
  void new_process() { reset_process_state(); }
  void set_conf(const std::string& key, std::optional<std::string> value) {
    MapPtr conf = Config::LoadTnConf::loadtnconf_not_copy();
    if (value)
      conf->set(key, Value(*value));
    else
      conf->erase(key);
  }
};

TEST_F(QuotaTest, FiguresOverDevices) {
  // Soft limits 0 and 500 blocks, 100 and 50 blocks used: the first limit met, the sum of use.
  quota({{"/dev/sda1", {.bsoft = 0, .curspace = 100 * 1024, .isoft = 0, .inodes = 30}},
         {"/dev/sdb1", {.bsoft = 500, .curspace = 50 * 1024, .isoft = 100, .inodes = 20}},
         {"/dev/sdc1", {.bsoft = 900, .curspace = 0, .isoft = 7, .inodes = 0}}});
  const List bytes = {Value(153600), Value(512000), Value(358400), Value(50), Value(100), Value(50)};
  EXPECT_EQ(Quota::displayquota(true), bytes);
  EXPECT_EQ(Quota::displayquota(Map{{"bytes", 1}, {"user", "fxquota"}}), bytes);
  EXPECT_EQ(Quota::displayquota(),
            (List{Value("0.15"), Value("0.49"), Value("0.34"), Value(50), Value(100), Value(50)}));
  EXPECT_TRUE(Quota::is_available());

  struct Single {
    Value (*fn)();
    Value want;
  };
  const Single singles[] = {
      {Quota::_getspaceused, Value("0.15")},       {Quota::_getspacelimit, Value("0.49")},
      {Quota::_getspaceremain, Value("0.34")},     {Quota::_getfilesused, Value(50)},
      {Quota::_getfileslimit, Value(100)},         {Quota::_getfilesremain, Value(50)},
      {Quota::_getspaceused_bytes, Value(153600)}, {Quota::_getspacelimit_bytes, Value(512000)}};
  for (const auto& s : singles) EXPECT_EQ(s.fn(), s.want);
}

TEST_F(QuotaTest, LimitsAbsentOrExceeded) {
  // No limit: nothing is left of it (0.00 in MiB).
  quota({{"/dev/sda1", {.curspace = 2 * MiB, .inodes = 9}}});
  EXPECT_EQ(Quota::displayquota(true), (List{Value(2 * MiB), Value(), Value(), Value(9), Value(), Value()}));
  EXPECT_EQ(Quota::displayquota(),
            (List{Value("2.00"), Value("0.00"), Value("0.00"), Value(9), Value(), Value()}));

  // Over the limit: nothing left, never below 0.
  Quota::reset_cache();
  quota({{"/dev/sda1", {.bsoft = 1024, .curspace = 3 * MiB, .isoft = 5, .inodes = 9}}});
  EXPECT_EQ(Quota::displayquota(true),
            (List{Value(3 * MiB), Value(MiB), Value(0), Value(9), Value(5), Value(0)}));
}

TEST_F(QuotaTest, NotEnabledIsNotCached) {
  quota({{"/dev/sda1", {.on = false, .bsoft = 10}}});
  EXPECT_EQ(Quota::displayquota(true), List{Value(Quota::QUOTA_NOT_ENABLED_STRING)});
  EXPECT_EQ(Quota::displayquota(), List{Value(Quota::QUOTA_NOT_ENABLED_STRING)});
  EXPECT_FALSE(Quota::is_available());
  EXPECT_NE(access(cache_file().c_str(), F_OK), 0);
  // A reader that raises is no answer either.
  devices["/dev/sda1"].on = true;
  devices["/dev/sda1"].getquota_errno = EIO;
  EXPECT_EQ(Quota::displayquota(true), List{Value(Quota::QUOTA_NOT_ENABLED_STRING)});
  // Once quotas are on, the next call sees them.
  devices["/dev/sda1"].getquota_errno = 0;
  EXPECT_EQ(Quota::displayquota(true)[Quota::SPACE_LIMIT], Value(10240));
}

TEST_F(QuotaTest, MemoryAndFileCaches) {
  quota({{"/dev/sda1", {.bsoft = 1000, .curspace = 100 * 1024}}});
  const List first = Quota::displayquota(true);
  EXPECT_EQ(getquota_calls, 1);
  struct stat st;
  ASSERT_EQ(stat(cache_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(JSON::Load(Tavrin::Test::read_file(cache_file())),
            Value::map({{"VERSION", Quota::VERSION}, {"data", Value(first)}}));

  // The memory entry answers, whatever the kernel says now.
  devices["/dev/sda1"].curspace = 200 * 1024;
  EXPECT_EQ(Quota::displayquota(true), first);
  EXPECT_EQ(getquota_calls, 1);

  // A new process reads the young cache file.
  new_process();
  EXPECT_EQ(Quota::displayquota(true), first);
  EXPECT_EQ(getquota_calls, 1);

  const double now = static_cast<double>(Tavrin::now());
  const std::string qfile = mountpoint("/dev/sda1") + "/aquota.user";
  struct Case {
    const char* what;
    double file_age;
    std::optional<double> quota_changed_ago;  // nothing: no quota file
    std::string content;                      // empty: as written
    bool used;
  };
  const std::string other_version = R"({"VERSION":"0.9","data":[1,2,3,4,5,6]})";
  const Case cases[] = {
      {"young, quota time unknown", 100, std::nullopt, "", true},
      {"older than the minimum age, quota time unknown", 400, std::nullopt, "", false},
      {"quota data unchanged since", 400, 1000, "", true},
      {"quota data changed after it, past the minimum age", 400, 200, "", false},
      {"quota data changed after it, within the minimum age", 200, 100, "", true},
      {"past the time to live", 1000, 2000, "", false},
      {"another version", 100, std::nullopt, other_version, false},
      {"not JSON", 100, std::nullopt, "{broken", false},
      {"figures that are not counts", 100, std::nullopt, R"({"VERSION":"1.0","data":[1,"x",3,4,5,6]})",
       false},
      {"too few figures", 100, std::nullopt, R"({"VERSION":"1.0","data":[1]})", false},
      {"a negative figure, as a wrapped count", 100, std::nullopt,
       R"({"VERSION":"1.0","data":[1,2,3,4,5,-1]})", false},
  };
  const std::string good = JSON::Dump(Value::map({{"VERSION", Quota::VERSION}, {"data", Value(first)}}));
  for (const auto& c : cases) {
    new_process();
    getquota_calls = 0;
    Tavrin::Test::write_file(cache_file(), c.content.empty() ? good : c.content, 0600);
    set_mtime(cache_file(), now - c.file_age);
    unlink(qfile.c_str());
    if (c.quota_changed_ago) {
      Tavrin::Test::write_file(qfile, "q");
      set_mtime(qfile, now - *c.quota_changed_ago);
    }
    List got = Quota::displayquota(true);
    EXPECT_EQ(getquota_calls, c.used ? 0 : 1) << c.what;
    EXPECT_EQ(to_number(got[Quota::SPACE_USED]), c.used ? 100 * 1024 : 200 * 1024) << c.what;
  }

  // reset_cache forgets both, so the next call asks the kernel.
  getquota_calls = 0;
  devices["/dev/sda1"].curspace = 300 * 1024;
  Quota::reset_cache("fxquota");
  EXPECT_NE(access(cache_file().c_str(), F_OK), 0);
  EXPECT_EQ(Quota::displayquota(true)[Quota::SPACE_USED], Value(300 * 1024));
  EXPECT_EQ(getquota_calls, 1);
}

TEST_F(QuotaTest, KernelFiguresBeyondTheSignedRangeSaturate) {
  // The kernel's figures are unsigned 64-bit counts; ours are signed. Whatever it reports, a
  // figure is never negative and never wraps to a small number.
  constexpr std::uint64_t P62 = std::uint64_t{1} << 62, P63 = std::uint64_t{1} << 63, ALL = ~std::uint64_t{0};
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  constexpr auto P62s = static_cast<std::int64_t>(P62);
  struct Case {
    const char* what;
    std::map<std::string, Device> devs;
    List want;  // in bytes
  };
  const Case cases[] = {
      {"a soft limit of 2^62 blocks, 2^62 bytes used",
       {{"/dev/sda1", {.bsoft = P62, .curspace = P62}}},
       {Value(P62s), Value(MAX), Value(MAX - P62s), Value(0), Value(), Value()}},
      {"a file limit of all ones",
       {{"/dev/sda1", {.isoft = ALL, .inodes = 7}}},
       {Value(0), Value(), Value(), Value(7), Value(MAX), Value(MAX - 7)}},
      {"file counts above the signed range",
       {{"/dev/sda1", {.isoft = 10, .inodes = P63 + 5}}},
       {Value(0), Value(), Value(), Value(MAX), Value(10), Value(0)}},
      {"two devices of 2^63 bytes and files each",
       {{"/dev/sda1", {.curspace = P63, .inodes = P63}}, {"/dev/sdb1", {.curspace = P63, .inodes = P63}}},
       {Value(MAX), Value(), Value(), Value(MAX), Value(), Value()}},
      {"every byte counter used up",
       {{"/dev/sda1", {.bsoft = ALL, .curspace = ALL}}},
       {Value(MAX), Value(MAX), Value(0), Value(0), Value(), Value()}},
  };
  auto shown = [](const List& figures) { return JSON::Dump(Value(figures)); };
  for (const auto& c : cases) {
    Quota::reset_cache();
    quota(c.devs);
    EXPECT_EQ(shown(Quota::displayquota(true, false, false)), shown(c.want)) << c.what;
    // The cache file gives the same figures back.
    new_process();
    EXPECT_EQ(shown(Quota::displayquota(true, false, false)), shown(c.want)) << c.what;
  }

  // Database sizes added to a full count saturate as well.
  Tavrin::Test::write_file(*UserDatastore::get_path("fxquota") + "/" + std::string(Quota::MYSQL_USAGE_FILE),
                           "1000000000000000000");
  EXPECT_EQ(Quota::displayquota(true, true, false)[Quota::SPACE_USED], Value(MAX));
}

TEST_F(QuotaTest, CacheWriteFailureRaises) {
  quota({{"/dev/sda1", {.bsoft = 1000}}});
  Tavrin::Test::make_dirs(cache_file());
  EXPECT_THROW(Quota::displayquota(true), Exception);
}

TEST_F(QuotaTest, DatabaseAndMailingListUsage) {
  quota({{"/dev/sda1", {.bsoft = 10 * 1024, .curspace = MiB}}});
  const std::string dir = *UserDatastore::get_path("fxquota");
  Tavrin::Test::write_file(dir + "/" + std::string(Quota::MYSQL_USAGE_FILE), "1048576\n");
  Tavrin::Test::write_file(dir + "/" + std::string(Quota::POSTGRES_USAGE_FILE), "");
  Tavrin::Test::write_file(dir + "/" + std::string(Quota::MAILMAN_USAGE_FILE), "2097152");
  const List plain = {Value(MiB), Value(10 * MiB), Value(9 * MiB), Value(0), Value(), Value()};
  EXPECT_EQ(Quota::displayquota(true, false, false), plain);
  // Added to the space used only; the limit and what is left stay the kernel's.
  EXPECT_EQ(Quota::displayquota(true, true, false)[Quota::SPACE_USED], Value(2 * MiB));
  EXPECT_EQ(Quota::displayquota(true, false, true)[Quota::SPACE_USED], Value(3 * MiB));
  List both = Quota::displayquota(true, true, true);
  EXPECT_EQ(both[Quota::SPACE_USED], Value(4 * MiB));
  EXPECT_EQ(both[Quota::SPACE_LEFT], Value(9 * MiB));
  EXPECT_EQ(Quota::displayquota(false, true, true)[Quota::SPACE_USED], Value("4.00"));
  // The memory entry holds the figures without the additions.
  EXPECT_EQ(Quota::displayquota(true, false, false), plain);

  // Unset flags follow the server configuration.
  set_conf("disk_usage_include_sqldbs", "1");
  set_conf("disk_usage_include_mailman", "0");
  EXPECT_EQ(Quota::displayquota(true)[Quota::SPACE_USED], Value(2 * MiB));
  EXPECT_EQ(Quota::displayquota(Map{{"bytes", 1}, {"include_sqldbs", Value()}, {"include_mailman", 1}})[0],
            Value(4 * MiB));

  // The totals are kept for the process; reset_cache drops them.
  Tavrin::Test::write_file(dir + "/" + std::string(Quota::POSTGRES_USAGE_FILE), "1048576");
  EXPECT_EQ(Quota::displayquota(true)[Quota::SPACE_USED], Value(2 * MiB));
  Quota::reset_cache();
  EXPECT_EQ(Quota::displayquota(true)[Quota::SPACE_USED], Value(3 * MiB));
}

class DiskInfoTest : public QuotaTest {
 protected:
  std::unique_ptr<Local<std::optional<std::string>>> home_guard;
  std::unique_ptr<Local<std::function<int(const char*, struct statvfs*)>>> statvfs_guard;
  std::uint64_t free_bytes = 1024 * MiB;
  std::string asked_path;

  // A new request of the same account.
  void new_process() {
    reset_process_state();
    Tavrin::abshomedir = acct.home;
  }
  void SetUp() override {
    QuotaTest::SetUp();
    home_guard = std::make_unique<Local<std::optional<std::string>>>(Tavrin::abshomedir, acct.home);
    statvfs_guard = std::make_unique<Local<std::function<int(const char*, struct statvfs*)>>>(
        Filesys::Info::settings.statvfs, [this](const char* path, struct statvfs* out) {
          asked_path = path;
          out->f_frsize = 1024;
          out->f_bavail = free_bytes / 1024;
          return 0;
        });
  }
  void TearDown() override {
    statvfs_guard.reset();
    home_guard.reset();
    QuotaTest::TearDown();
  }
};

TEST_F(DiskInfoTest, UploadRemainder) {
  struct Case {
    const char* what;
    std::optional<std::uint64_t> limit_mib;  // nothing: quotas not enabled
    std::uint64_t used_mib;
    std::optional<std::string> max, must_leave;
    std::uint64_t free_mib;
    std::string want_remain, want_max, want_must_leave;
  };
  const Case cases[] = {
      {"quota bounds, maximum lower", 100, 40, "10", "0", 1024, "10485760.00", "10485760.00", "0.00"},
      {"space left under what must stay free", 8, 5, "10", "5", 1024, "0.00", "10485760.00", "5242880.00"},
      {"must-leave above 10 GiB becomes 5 MiB", 100, 40, "unlimited", "20000", 1024, "57671680.00",
       "99999999999999.00", "5242880.00"},
      {"no-limit keyword: quota and free space decide", 100, 40, "unlimited", "0", 20, "20971520.00",
       "99999999999999.00", "0.00"},
      {"no quota, no maximum", std::nullopt, 0, "unlimited", std::nullopt, 1024, "∞", "99999999999999.00",
       "0.00"},
      {"no quota, empty maximum", std::nullopt, 0, "", "1", 1024, "∞", "99999999999999.00", "1048576.00"},
      {"no quota, unset maximum", std::nullopt, 0, std::nullopt, "1", 1024, "∞", "99999999999999.00",
       "1048576.00"},
      {"no quota, free space lowers the maximum", std::nullopt, 0, "10", "0", 5, "5242880.00", "10485760.00",
       "0.00"},
      {"quota without a limit, fractional maximum", 0, 3, "1.5", "0", 1024, "1572864.00", "1048576.00",
       "0.00"},
      {"maximum 0 sets no bound but shows 0", std::nullopt, 0, "0", "0", 1024, "∞", "0.00", "0.00"},
  };
  for (const auto& c : cases) {
    new_process();
    Quota::reset_cache();
    if (c.limit_mib)
      quota({{"/dev/sda1", {.bsoft = *c.limit_mib * 1024, .curspace = c.used_mib * MiB}}});
    else
      quota({{"/dev/sda1", {.on = false}}});
    set_conf("file_upload_max_bytes", c.max);
    set_conf("file_upload_must_leave_bytes", c.must_leave);
    free_bytes = c.free_mib * MiB;
    MapPtr info = Quota::getdiskinfo();
    EXPECT_EQ(to_text(*info->find("file_upload_remain")), c.want_remain) << c.what;
    EXPECT_EQ(to_text(*info->find("file_upload_max_bytes")), c.want_max) << c.what;
    EXPECT_EQ(to_text(*info->find("file_upload_must_leave_bytes")), c.want_must_leave) << c.what;
    auto upload = Quota::_uploadspace();
    if (c.want_remain == "∞")
      EXPECT_FALSE(upload) << c.what;
    else
      EXPECT_DOUBLE_EQ(upload.value_or(-1), to_number(c.want_remain) / MiB) << c.what;
  }
  EXPECT_EQ(asked_path, acct.home);
}

TEST_F(DiskInfoTest, RecordLayout) {
  quota({{"/dev/sda1", {.bsoft = 100 * 1024, .curspace = 40 * MiB, .isoft = 0, .inodes = 12}}});
  set_conf("file_upload_max_bytes", "10");
  set_conf("file_upload_must_leave_bytes", "0");
  Map info = *Quota::getdiskinfo();
  const std::vector<std::string> keys = {"file_upload_max_bytes",
                                         "file_upload_must_leave_bytes",
                                         "spaceremain",
                                         "spacelimit",
                                         "spaceused",
                                         "filesremain",
                                         "fileslimit",
                                         "filesused",
                                         "file_upload_remain"};
  std::vector<std::string> want_keys;
  for (const auto& k : keys) {
    want_keys.push_back(k);
    want_keys.push_back(k + std::string(Quota::HUMAN_SIZE_SUFFIX));
  }
  EXPECT_EQ(info.keys(), want_keys);
  EXPECT_EQ(info["spaceused"], Value("41943040.00"));
  EXPECT_EQ(info["spaceused_humansize"], Value("40.00 MB"));
  EXPECT_EQ(info["spaceremain"], Value("62914560.00"));
  EXPECT_EQ(info["filesused"], Value(12));  // counts keep their form
  EXPECT_EQ(info["fileslimit"], Value(Quota::UNDEFINED_TEXT));
  EXPECT_EQ(info["fileslimit_humansize"], Value(Quota::UNDEFINED_TEXT));
  EXPECT_EQ(info["file_upload_remain_humansize"], Value("10.00 MB"));

  // Without quotas the space used shows the marker as 0.
  new_process();
  Quota::reset_cache();
  quota({{"/dev/sda1", {.on = false}}});
  info = *Quota::getdiskinfo();
  EXPECT_EQ(info["spaceused"], Value("0.00"));
  EXPECT_EQ(info["spacelimit"], Value(Quota::UNDEFINED_TEXT));
  EXPECT_EQ(info["filesused"], Value(Quota::UNDEFINED_TEXT));
}

TEST_F(DiskInfoTest, NeedsHomeAndFileSystem) {
  {
    Local none(Tavrin::abshomedir, std::optional<std::string>());
    try {
      Quota::getdiskinfo();
      FAIL() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(e.to_en_string_no_id().find("home folder"), std::string::npos);
    }
  }
  Local broken(Filesys::Info::settings.statvfs,
               std::function<int(const char*, struct statvfs*)>([](const char*, struct statvfs*) {
                 errno = EIO;
                 return -1;
               }));
  EXPECT_THROW(Quota::getdiskinfo(), Exception);
}

// The form reader measures uploads against this module's figures.
// The form reader takes the space left from the quota module once the account context's hooks
// are installed.
TEST_F(QuotaTest, FormReaderSpaceLeft) {
  install_account_context_hooks();
  Finally restore(Finally::Action([] { restore_account_context_hooks(); }));
  quota({{"/dev/sda1", {.bsoft = 100 * 1024, .curspace = 40 * MiB}}});
  EXPECT_EQ(Form::_calc_space_left(), static_cast<std::int64_t>(60 * MiB));
  Quota::reset_cache();
  quota({{"/dev/sda1", {.on = false}}});
  EXPECT_EQ(Form::_calc_space_left(), Form::settings.MAX_FILE_SIZE);
}

}  // namespace
