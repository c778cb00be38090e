#include "Tavrin/ReadMultipleFH.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/Wait.hpp"

using Tavrin::ReadMultipleFH;

namespace {

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    r = p[0];
    w = p[1];
  }
  ~Pipe() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
  void close_w() {
    ::close(w);
    w = -1;
  }
};

void write_str(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n <= 0) _exit(3);
    off += static_cast<std::size_t>(n);
  }
}

// A writer process: runs fn in a child and _exits; the parent keeps only the read ends.
struct Writer {
  pid_t pid;
  explicit Writer(const std::function<void()>& fn) {
    pid = ::fork();
    if (pid == 0) {
      fn();
      _exit(0);
    }
  }
  ~Writer() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

}  // namespace

TEST(ReadMultipleFH, CollectsEveryHandleUntilEndOfFileWithoutTimeouts) {
  Pipe a, b;
  std::string big(300000, 'x');
  Writer w([&] {
    ::close(a.r);
    ::close(b.r);
    write_str(a.w, "short");
    ::close(a.w);
    for (int i = 0; i < 3; ++i) {
      ::usleep(100000);
      write_str(b.w, "tick" + std::to_string(i));
    }
    write_str(b.w, big);
  });
  a.close_w();
  b.close_w();
  std::string existing = "kept:";
  ReadMultipleFH r({.filehandles = {{a.r}, {b.r, &existing}}, .timeout = 0, .read_timeout = 0});
  EXPECT_EQ(r.did_finish(), 1);
  EXPECT_EQ(r.timed_out(), 0);
  EXPECT_EQ(*r.get_buffer(a.r), "short");
  EXPECT_EQ(existing, "kept:tick0tick1tick2" + big);
  EXPECT_EQ(r.get_buffer(b.r).get(), &existing);
  EXPECT_TRUE(::fcntl(a.r, F_GETFL) & O_NONBLOCK);
}

TEST(ReadMultipleFH, TimeoutsReportTheOneThatFired) {
  struct Case {
    double timeout, read_timeout;
    bool trickle;
    double expect;
  };
  // The time-out that must not fire is a minute: it only guards a hang of the other one.
  const Case cases[] = {
      {60, 0.4, false, 0.4},   // a silent writer trips the read time-out
      {0.8, 60, true, 0.8},    // a trickle that never closes trips the overall time-out
      {0.6, 0.6, false, 0.6},  // a tie is the overall time-out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    Pipe p;
    // The trickle's first drop is in the pipe before the reader starts, however late the writer runs.
    if (c.trickle) write_str(p.w, ".");
    Writer w([&] {
      ::close(p.r);
      for (;;) {
        ::usleep(100000);
        if (c.trickle) write_str(p.w, ".");
      }
    });
    p.close_w();
    double start = Tavrin::monotonic_seconds();
    ReadMultipleFH r({.filehandles = {{p.r}}, .timeout = c.timeout, .read_timeout = c.read_timeout});
    double took = Tavrin::monotonic_seconds() - start;
    EXPECT_EQ(r.did_finish(), 0);
    EXPECT_DOUBLE_EQ(r.timed_out(), c.expect);
    EXPECT_GE(took, c.expect - 0.05) << "no time-out fires early";
    if (c.trickle) {
      EXPECT_FALSE(r.get_buffer(p.r)->empty()) << "what was read stays";
    }
  }
}

TEST(ReadMultipleFH, ForwardsToDescriptorsAndStreamsWithoutBuffers) {
  Pipe in1, in2, in3, out;
  std::string payload(200000, 'p');
  Writer w([&] {
    ::close(in1.r);
    ::close(in2.r);
    ::close(in3.r);
    write_str(in1.w, payload);
    write_str(in2.w, "to the stream");
    write_str(in3.w, "to memory");
  });
  in1.close_w();
  in2.close_w();
  in3.close_w();
  auto mem = std::make_shared<std::string>();
  Tavrin::Handle memfh = Tavrin::Handle::memory(mem);
  // The forwarding target is a non-blocking pipe that fills at once; its reader drains it late.
  // A zero read time-out must wait for it rather than time out at once.
  ::fcntl(out.w, F_SETFL, ::fcntl(out.w, F_GETFL) | O_NONBLOCK);
  int res[2];
  ASSERT_EQ(::pipe2(res, O_CLOEXEC), 0);
  pid_t reader = ::getpid();
  pid_t drainer = ::fork();
  if (drainer == 0) {
    // Drains only once the pipe has no room left and the reader sleeps, waiting for room (it has
    // more to write).
    bool full = Tavrin::Test::wait_until([&] {
      pollfd room{.fd = out.w, .events = POLLOUT, .revents = 0};
      return ::poll(&room, 1, 0) == 0 && Tavrin::Test::thread_state(reader) == 'S';
    });
    if (!full) _exit(4);
    ::close(out.w);
    std::string got;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(out.r, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    write_str(res[1], std::to_string(got.size()));
    _exit(got == payload ? 0 : 1);
  }
  ::close(res[1]);
  std::ostringstream os;
  ReadMultipleFH r(
      {.filehandles = {{in1.r, out.w}, {in2.r, &os}, {in3.r, &memfh}}, .timeout = 0, .read_timeout = 0});
  EXPECT_EQ(*mem, "to memory");
  EXPECT_EQ(r.get_buffer(in3.r), nullptr);
  out.close_w();
  EXPECT_EQ(r.did_finish(), 1);
  EXPECT_EQ(r.get_buffer(in1.r), nullptr);
  EXPECT_EQ(r.get_buffer(in2.r), nullptr);
  EXPECT_EQ(os.str(), "to the stream");
  int status = 0;
  ::waitpid(drainer, &status, 0);
  char buf[32] = {};
  ASSERT_GT(::read(res[0], buf, sizeof buf - 1), 0);
  ::close(res[0]);
  EXPECT_EQ(std::string(buf), std::to_string(payload.size()));
  EXPECT_EQ(status, 0);
}

TEST(ReadMultipleFH, MalformedEntriesRaiseBeforeReading) {
  Pipe p;
  std::string* none = nullptr;
  EXPECT_THROW(ReadMultipleFH({.filehandles = {{-1}}}), Tavrin::Exceptions::InvalidParameter);
  EXPECT_THROW(ReadMultipleFH({.filehandles = {{p.r}, {p.r, -5}}}), Tavrin::Exceptions::InvalidParameter);
  EXPECT_THROW(ReadMultipleFH({.filehandles = {{p.r, none}}}), Tavrin::Exceptions::InvalidParameter);
  EXPECT_FALSE(::fcntl(p.r, F_GETFL) & O_NONBLOCK) << "nothing was touched";
  // An entry listed twice keeps its last target.
  std::string mine;
  write_str(p.w, "abc");
  p.close_w();
  ReadMultipleFH r({.filehandles = {{p.r}, {p.r, &mine}}});
  EXPECT_EQ(mine, "abc");
}

TEST(ReadMultipleFH, PersistentWaitErrorRaisesInsteadOfSpinning) {
  // Watching more descriptors than the process may hold makes every poll fail with EINVAL. The
  // watched ones sit at high numbers, so that everything else still finds free low ones.
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<ReadMultipleFH::Entry> entries;
    for (int i = 0; i < 40; ++i) {
      int p[2];
      if (::pipe(p) != 0) _exit(3);
      int high = ::fcntl(p[0], F_DUPFD, 400);
      ::close(p[0]);
      entries.push_back({high});
      // The write ends stay open so that nothing reaches end of file.
      int whigh = ::fcntl(p[1], F_DUPFD, 400);
      ::close(p[1]);
      (void)whigh;
    }
    rlimit lim{32, 32};
    ::setrlimit(RLIMIT_NOFILE, &lim);
    try {
      ReadMultipleFH r({.filehandles = entries, .timeout = 0});
    } catch (const Tavrin::Exceptions::IO::SelectError&) {
      _exit(0);
    } catch (...) {
      _exit(2);
    }
    _exit(1);
  }
  int status = -1;
  if (!Tavrin::Test::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }) ||
      !WIFEXITED(status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the reader kept waiting";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
