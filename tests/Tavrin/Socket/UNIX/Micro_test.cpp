#include "Tavrin/Socket/UNIX/Micro.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Tavrin/Exception.hpp"
#include "tests/support/Fixture.hpp"
#include "tests/support/Watchdog.hpp"

namespace Micro = Tavrin::Socket::UNIX::Micro;

TEST(SocketUnixMicro, AddressRoundTripsAndMatchesTheSystemRecord) {
  std::string path = "/run/nscd/socket";
  std::string addr = Micro::micro_sockaddr_un(path);
  ASSERT_EQ(addr.size(), sizeof(sockaddr_un));
  EXPECT_EQ(addr[0], 1);
  EXPECT_EQ(addr[1], 0);
  sockaddr_un sys{};
  sys.sun_family = AF_UNIX;
  path.copy(sys.sun_path, path.size());
  EXPECT_EQ(addr, std::string(reinterpret_cast<const char*>(&sys), sizeof sys));
  EXPECT_EQ(Micro::unpack_sockaddr_un(addr), path);

  std::string abstract("\0tavrin-abstract", 16);
  std::string aaddr = Micro::micro_sockaddr_un(abstract);
  EXPECT_EQ(aaddr.size(), 2 + abstract.size());
  EXPECT_EQ(Micro::unpack_sockaddr_un(aaddr), abstract);
}

TEST(SocketUnixMicro, LengthLimitIsExactAndNamesTheExcess) {
  EXPECT_NO_THROW(Micro::micro_sockaddr_un(std::string(Micro::MAX_PATH_LENGTH, 'a')));
  try {
    Micro::micro_sockaddr_un(std::string(Micro::MAX_PATH_LENGTH + 1, 'a'));
    FAIL() << "no error";
  } catch (const Tavrin::Exception& e) {
    std::string text = e.to_string_no_id();
    EXPECT_NE(text.find(" 1 characters longer"), std::string::npos) << text;
    EXPECT_NE(text.find("107"), std::string::npos) << text;
  }
  Tavrin::Handle fh;
  EXPECT_THROW(Micro::connect(fh, std::string(200, 'a')), Tavrin::Exception);
  EXPECT_FALSE(fh.is_open()) << "no socket before the length check";
}

TEST(SocketUnixMicro, ConnectsToAListenerAndFailsWhereNoneListens) {
  Tavrin::Test::TempDir dir;
  std::string path = dir / "sock";
  Tavrin::Handle fh;
  EXPECT_FALSE(Micro::connect(fh, path));
  EXPECT_EQ(errno, ENOENT);

  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string addr = Micro::micro_sockaddr_un(path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(addr.data()), addr.size()), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_TRUE(Micro::connect(fh, path));
  int fd = fh.fd();
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(::write(fd, "hi", 2), 2);
  char buf[2];
  ASSERT_EQ(::read(peer, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
  ::close(peer);

  // An abstract name connects as well.
  std::string abstract("\0tavrin-micro-test", 18);
  int alistener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string aaddr = Micro::micro_sockaddr_un(abstract);
  ASSERT_EQ(::bind(alistener, reinterpret_cast<const sockaddr*>(aaddr.data()), aaddr.size()), 0);
  ASSERT_EQ(::listen(alistener, 1), 0);
  EXPECT_TRUE(Micro::connect(fh, abstract)) << "the handle is reused";
  EXPECT_NE(fh.fd(), -1);
  ::close(alistener);
  ::close(listener);
}

namespace {
// A listener on path that never accepts.
int listen_on(const std::string& path, int backlog) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string addr = Micro::micro_sockaddr_un(path);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(addr.data()), addr.size()), 0);
  EXPECT_EQ(::listen(fd, backlog), 0);
  return fd;
}
}  // namespace

// The system would take the path up to a zero byte, which may name another socket.
TEST(SocketUnixMicro, APathWithAZeroByteIsRefused) {
  Tavrin::Test::TempDir dir;
  const std::string path = dir / "sock";
  const int listener = listen_on(path, 1);
  Tavrin::Handle fh;
  EXPECT_THROW(Micro::connect(fh, path + std::string("\0other", 6)), Tavrin::Exceptions::InvalidParameter);
  EXPECT_FALSE(fh.is_open());
  ::close(listener);
}

TEST(SocketUnixMicro, AListenerThatNeverAcceptsTimesOut) {
  Tavrin::Test::TempDir dir;
  const std::string path = dir / "sock";
  const int listener = listen_on(path, 0);
  // Fill the backlog: a non-blocking connect fails once no room is left.
  std::vector<Tavrin::Handle> queued;
  for (int i = 0; i < 64; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    queued.emplace_back(fd, "client");
    std::string addr = Micro::micro_sockaddr_un(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(addr.data()), addr.size()) != 0) break;
  }
  ASSERT_EQ(errno, EAGAIN);
  const int rc = Tavrin::Test::under_watchdog([&] {
    Tavrin::Handle fh;
    return !Micro::connect(fh, path, 0.05) && errno == ETIMEDOUT ? 0 : 1;
  });
  EXPECT_EQ(rc, 0) << (rc == Tavrin::Test::kHung ? "the connect hung" : "no time-out error");
  ::close(listener);
}

TEST(SocketUnixMicro, FailedSocketCreationWarnsAndTheConnectFails) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime's own checks need descriptors that this case takes away";
#endif
  pid_t pid = ::fork();
  if (pid == 0) {
    rlimit lim{0, 0};
    ::setrlimit(RLIMIT_NOFILE, &lim);
    Tavrin::Handle fh;
    bool ok = Micro::connect(fh, "/nonexistent/socket");
    _exit(!ok && errno == EBADF && !fh.is_open() ? 0 : 1);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
