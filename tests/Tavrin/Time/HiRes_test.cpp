#include "Tavrin/HiRes.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>

#include "Tavrin/Exception.hpp"
#include "Tavrin/NanoUtime.hpp"
#include "Tavrin/TimeHiRes.hpp"
#include "tests/support/Fixture.hpp"

TEST(TimeHiRes, ClocksAgreeWithTheSystemAndKeepErrno) {
  errno = EXDEV;
  auto [s, ns] = Tavrin::TimeHiRes::clock_gettime();
  EXPECT_EQ(errno, EXDEV);
  EXPECT_LT(std::labs(s - time(nullptr)), 2);
  EXPECT_GE(ns, 0);
  EXPECT_LT(ns, 1000000000);
  auto [s2, us] = Tavrin::TimeHiRes::gettimeofday();
  EXPECT_LT(std::labs(s2 - s), 2);
  EXPECT_LT(us, 1000000);
  EXPECT_NEAR(Tavrin::TimeHiRes::time(), static_cast<double>(time(nullptr)), 2);
}

TEST(TimeHiRes, SleepWaitsAndAnInterruptEndsItQuietly) {
  double start = Tavrin::TimeHiRes::time();
  EXPECT_DOUBLE_EQ(Tavrin::TimeHiRes::sleep(0.05), 0.05);
  EXPECT_GE(Tavrin::TimeHiRes::time() - start, 0.045);

  // An hour's sleep that only the interrupt can end within the test's time-out. The alarm
  // repeats, so that one of them comes while the sleep waits, however late the sleep starts.
  static volatile sig_atomic_t alarms = 0;
  alarms = 0;
  struct sigaction sa {};
  sa.sa_handler = [](int) { alarms = alarms + 1; };
  sigaction(SIGALRM, &sa, nullptr);
  itimerval t{};
  t.it_value.tv_usec = 50000;
  t.it_interval.tv_usec = 50000;
  setitimer(ITIMER_REAL, &t, nullptr);
  errno = EXDEV;
  double slept = Tavrin::TimeHiRes::sleep(3600);
  int err = errno;
  EXPECT_DOUBLE_EQ(slept, 3600);
  EXPECT_EQ(err, EXDEV);

  // A negative or undefined wait sleeps 0; an endless one sleeps as long as the system allows,
  // so the repeating alarm ends it. Each gives back what was asked.
  const double inf = std::numeric_limits<double>::infinity();
  for (double asked : {-0.5, -1e300, -inf, std::numeric_limits<double>::quiet_NaN(), 1e300, inf}) {
    double got = 0;
    EXPECT_NO_THROW(got = Tavrin::TimeHiRes::sleep(asked)) << asked;
    EXPECT_TRUE(std::isnan(asked) ? std::isnan(got) : got == asked) << asked;
  }
  t = itimerval{};
  setitimer(ITIMER_REAL, &t, nullptr);
  EXPECT_GT(alarms, 0);
  signal(SIGALRM, SIG_DFL);
}

TEST(HiRes, RoutesAndSubSecondFileTimes) {
  Tavrin::Test::TempDir dir;
  std::string f = dir / "f";
  Tavrin::Test::write_file(f, "x");
  ASSERT_EQ(Tavrin::NanoUtime::utime(100.25, 200.5, {f, std::string("a\0b", 3)}), 1);
  auto st = Tavrin::HiRes::stat(f);
  ASSERT_TRUE(st);
  EXPECT_DOUBLE_EQ(st->mtime, 200.5);
  EXPECT_DOUBLE_EQ(st->atime, 100.25);
  EXPECT_FALSE(Tavrin::HiRes::stat(dir / "missing"));
  EXPECT_EQ(errno, ENOENT);

  EXPECT_EQ(Tavrin::HiRes::provider("time"), "system");
  Tavrin::HiRes::import("hr");
  EXPECT_EQ(Tavrin::HiRes::provider("time"), "library");
  EXPECT_EQ(Tavrin::HiRes::provider("fstat"), "system");
  EXPECT_NEAR(Tavrin::HiRes::time(), Tavrin::TimeHiRes::time(), 1);
  EXPECT_THROW(Tavrin::HiRes::import("bogus"), Tavrin::Exceptions::InvalidParameter);
  EXPECT_THROW(Tavrin::HiRes::route("nosuch"), Tavrin::Exceptions::InvalidParameter);
}
