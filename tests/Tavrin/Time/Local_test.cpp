/*
 * Checks how UTC offsets and local timestamps are computed, formatted and cached under chosen time
 * zones. Tests that depend on a zone install it through a scoped TZ override, which also resets
 * the process state so that results from the previous zone do not carry over. The zones used have
 * no daylight-saving rule, so the expected offsets hold at any date. Some tests change TZ without
 * that reset, to show that a cached result survives until the caches are cleared or the zone link
 * changes.
 */
#include "Tavrin/Time/Local.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/Fixture.hpp"

namespace TL = Tavrin::Time::Local;

namespace {
// Sets TZ for the test's duration (POSIX rules, so no zone files are needed).
class Zone {
 public:
  explicit Zone(const char* tz) {
    const char* old = std::getenv("TZ");
    // Tells an unset TZ from an empty one: the destructor removes the variable in the first case
    // and puts the empty value back in the second.
    had_ = old != nullptr;
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
    Tavrin::reset_process_state();
  }
  ~Zone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    Tavrin::reset_process_state();
  }

 private:
  bool had_ = false;
  std::string old_;
};
const time_t kMidyear = 1718000000;  // 2024-06-10
}  // namespace

TEST(TimeLocal, OffsetTextAndSecondsAroundZero) {
  struct Case {
    const char* tz;  // POSIX TZ: the sign is west-positive
    const char* text;
    // East-positive, the opposite of the TZ sign: IST-5:30 gives 5 * 3600 + 30 * 60 = 19800.
    long seconds;
  } cases[] = {
      {"UTC0", "+0000", 0},         {"IST-5:30", "+0530", 19800}, {"NST3:30", "-0330", -12600},
      {"NPT-5:45", "+0545", 20700}, {"XST5:45", "-0545", -20700}, {"YST0:30", "-0030", -1800},
      {"ZST-0:30", "+0030", 1800},  {"AST-14", "+1400", 50400},   {"BST12", "-1200", -43200},
  };
  for (const auto& c : cases) {
    Zone zone(c.tz);
    EXPECT_EQ(TL::get_server_offset_as_offset_string(kMidyear), c.text) << c.tz;
    // The calls without a time argument read the clock, so it is fixed at kMidyear here.
    Tavrin::Local clock(Tavrin::seams.realtime, std::function<timespec()>([] {
                          return timespec{kMidyear, 0};
                        }));
    EXPECT_EQ(TL::get_server_offset_as_offset_string(), c.text) << c.tz;
    EXPECT_EQ(TL::get_server_offset_in_seconds(), c.seconds) << c.tz;
  }
}

TEST(TimeLocal, OffsetTextConversionsTakeSignFromTotal) {
  EXPECT_EQ(TL::offset_minutes_to_string(-345), "-0545");
  // The hour part is zero, so a sign taken from the hours alone would be lost.
  EXPECT_EQ(TL::offset_minutes_to_string(-30), "-0030");
  EXPECT_EQ(TL::offset_minutes_to_string(330), "+0530");
  EXPECT_EQ(TL::offset_string_to_seconds("-0030"), -1800);
  EXPECT_EQ(TL::offset_string_to_seconds("0100"), 3600);
  EXPECT_EQ(TL::offset_string_to_seconds("junk"), 0);
}

TEST(TimeLocal, DayShiftAcrossNewYear) {
  Zone zone("KST-9");
  // 2025-01-01 00:30 local is 2024-12-31 15:30 UTC: the years differ, the offset stays +0900.
  EXPECT_EQ(TL::get_server_offset_as_offset_string(1735659000), "+0900");
  // Destroyed before the first zone, so TZ returns to KST-9 and then to its value from before the
  // test.
  Zone west("HST10");
  // 2024-12-31 20:00 local is 2025-01-01 06:00 UTC.
  EXPECT_EQ(TL::get_server_offset_as_offset_string(1735711200), "-1000");
}

TEST(TimeLocal, TimestampLayoutAndCache) {
  Zone zone("IST-5:30");
  EXPECT_EQ(TL::localtime2timestamp(kMidyear), "2024-06-10 11:43:20 +0530");
  EXPECT_EQ(TL::localtime2timestamp(kMidyear, "T"), "2024-06-10T11:43:20 +0530");
  // Cached for the same time and delimiter: a zone change without a zone-file change is not
  // seen until the caches are dropped.
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(TL::localtime2timestamp(kMidyear, "T"), "2024-06-10T11:43:20 +0530");
  TL::clear_caches();
  EXPECT_EQ(TL::localtime2timestamp(kMidyear, "T"), "2024-06-10T06:13:20 +0000");
}

// 2^60 seconds is about 36 billion years, more than the int tm_year of struct tm can count.
TEST(TimeLocal, TimesBeyondTheCalendarRaise) {
  Zone zone("IST-5:30");
  // Years that do not fit the broken-down form: an error, never an impossible date.
  for (time_t t : {time_t{1} << 60, -(time_t{1} << 60), std::numeric_limits<time_t>::max(),
                   std::numeric_limits<time_t>::min()}) {
    EXPECT_THROW(TL::localtime2timestamp(t, "T"), Tavrin::Exceptions::InvalidParameter) << t;
    EXPECT_THROW(TL::get_server_offset_as_offset_string(t), Tavrin::Exceptions::InvalidParameter) << t;
  }
  // The failed conversions must leave nothing behind that spoils an ordinary time.
  EXPECT_EQ(TL::localtime2timestamp(kMidyear, "T"), "2024-06-10T11:43:20 +0530");
}

TEST(TimeLocal, ZoneLinkChangeIsNoticedAtNextCall) {
  Tavrin::Test::FixtureRoot root;
  Tavrin::Test::make_dirs(root.path("/etc"));
  ASSERT_EQ(symlink("/usr/share/zoneinfo/UTC", root.path("/etc/localtime").c_str()), 0);
  Zone zone("IST-5:30");
  EXPECT_EQ(TL::get_server_offset_as_offset_string(), "+0530");
  setenv("TZ", "NPT-5:45", 1);  // the process's zone changes with the link
  EXPECT_EQ(TL::get_server_offset_as_offset_string(), "+0530") << "cached while the link is unchanged";
  // symlink fails with EEXIST on an existing name, so the old link has to go first.
  unlink(root.path("/etc/localtime").c_str());
  ASSERT_EQ(symlink("/usr/share/zoneinfo/Asia/Kathmandu", root.path("/etc/localtime").c_str()), 0);
  EXPECT_EQ(TL::get_server_offset_as_offset_string(), "+0545");
  EXPECT_EQ(TL::get_server_offset_in_seconds(), 20700);
}
