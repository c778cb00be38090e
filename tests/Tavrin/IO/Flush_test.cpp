#include "Tavrin/IO/Flush.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Tavrin/Exception.hpp"
#include "Tavrin/FHUtils/Blocking.hpp"
#include "tests/support/Pipe.hpp"

using Tavrin::Handle;

namespace {

// The writing end is non-blocking, so a flush has to wait whenever the pipe is full.
struct Pipe : Tavrin::Test::Pipe {
  Pipe() { Tavrin::FHUtils::Blocking::set_non_blocking(w); }
};

TEST(IOFlush, CompletesThroughASlowReader) {
  Pipe p;
  std::string data(1 << 20, 'a');
  for (std::size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>('b' + i % 20);
  std::string got;
  std::thread reader([&] {
    char buf[8192];
    while (true) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ssize_t n = ::read(p.r.fd(), buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  });
  errno = EDOM;
  Tavrin::IO::Flush::write_all(p.w, 5, data);
  EXPECT_EQ(errno, EDOM);
  p.w.close();
  reader.join();
  EXPECT_EQ(got, data);
}

TEST(IOFlush, ReaderThatNeverReadsTimesOut) {
  Pipe p;
  std::string data(1 << 20, 'x');
  auto start = std::chrono::steady_clock::now();
  try {
    Tavrin::IO::Flush::write_all(p.w, 0.3, data);
    FAIL() << "no time-out";
  } catch (const Tavrin::Exceptions::Timeout& e) {
    EXPECT_TRUE(e.is_raw());
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST(IOFlush, ClosedReaderIsAWriteErrorWithTheUnwrittenCount) {
  Pipe p;
  p.r.close();
  signal(SIGPIPE, SIG_IGN);
  try {
    Tavrin::IO::Flush::write_all(p.w, 1, "12345");
    FAIL();
  } catch (const Tavrin::Exceptions::IO::WriteError& e) {
    EXPECT_EQ(e.error_number(), EPIPE);
    EXPECT_EQ(Tavrin::to_text(e.get("length")), "5");
  }
}

}  // namespace
