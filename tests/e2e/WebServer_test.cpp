// The connector behind a real web server: lighttpd runs as the fixture account on a loopback
// port with HTTP authentication, and starts the program through CGI with REMOTE_USER set, as the
// demo server does.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Tavrin/JSON.hpp"
#include "Tavrin/Rand/Get.hpp"
#include "tests/e2e/Account.hpp"

using namespace Tavrin;
using Tavrin::Test::e2e_account;

namespace {

constexpr const char* kLighttpd = "/usr/sbin/lighttpd";

// Binding with port 0 lets the kernel pick an unused port, and getsockname reads the choice back.
// The socket is closed again because lighttpd has to bind the port itself. Returns -1 when either
// call fails.
int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// Returns a connected loopback socket that the caller closes, or -1. SetUp uses it as the
// readiness probe and http_get as its transport.
int connect_to(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  ::close(s);
  return -1;
}

// Packs three input bytes into 24 bits and emits four 6-bit digits, padding a short last group
// with '='. For example "a:b" becomes 0x613A62, digits 24, 19, 41, 34, so "YTpi"; a lone "a" gives
// "YQ==".
std::string base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    // The cast keeps bytes above 127 from sign-extending into the higher bits of n.
    unsigned n = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
    out += t[(n >> 18) & 63];
    out += t[(n >> 12) & 63];
    out += i + 1 < in.size() ? t[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? t[n & 63] : '=';
  }
  return out;
}

// One HTTP/1.0 request; the whole answer (status line, headers, body).
std::string http_get(int port, const std::string& target, const std::string& authorization) {
  int s = connect_to(port);
  if (s < 0) return "";
  std::string req = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
  // An empty authorization sends no header at all, which is how a test asks without credentials.
  if (!authorization.empty()) req += "Authorization: Basic " + base64(authorization) + "\r\n";
  req += "\r\n";
  if (::write(s, req.data(), req.size()) != static_cast<ssize_t>(req.size())) {
    ::close(s);
    return "";
  }
  std::string out;
  char buf[8192];
  // Under HTTP/1.0 the server closes the connection after its answer, so reading to end of file
  // collects all of it.
  for (ssize_t n; (n = ::read(s, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  return out;
}

// Each test gets its own lighttpd, with its own folder, port and password. SetUp returns only once
// the port accepts connections. TearDown also runs after a skip or a failed assertion in SetUp, so
// it must cope with a half-built fixture.
class WebServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kLighttpd, X_OK) != 0) GTEST_SKIP() << "lighttpd is not installed";
    const auto& a = e2e_account();
    // The process id keeps test processes running at the same time out of each other's folder.
    dir = a.root + "/www-" + std::to_string(::getpid());
    Tavrin::Test::make_dirs(dir + "/cgi-bin");
    password = Rand::Get::getranddata(Value(20));
    Tavrin::Test::write_file(dir + "/users", a.user + ":" + password + "\n", 0600);
    ::symlink(a.program.c_str(), (dir + "/cgi-bin/connector.cgi").c_str());
    port = free_port();
    ASSERT_GT(port, 0);
    // The document root is cgi-bin, so /connector.cgi reaches the symlink while the users file and
    // this configuration stay outside the served tree. The authentication rule covers "/" and so
    // every request path.
    Tavrin::Test::write_file(dir + "/lighttpd.conf",
                             "server.document-root = \"" + dir +
                                 "/cgi-bin\"\n"
                                 "server.bind = \"127.0.0.1\"\n"
                                 "server.port = " +
                                 std::to_string(port) +
                                 "\n"
                                 "server.errorlog = \"" +
                                 dir +
                                 "/error.log\"\n"
                                 "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_cgi\")\n"
                                 "auth.backend = \"plain\"\n"
                                 "auth.backend.plain.userfile = \"" +
                                 dir +
                                 "/users\"\n"
                                 "auth.require = (\"/\" => (\"method\" => \"basic\", \"realm\" => \"files\", "
                                 "\"require\" => \"valid-user\"))\n"
                                 "cgi.assign = (\".cgi\" => \"\")\n");
    // When privileges are dropped, lighttpd runs as the account: it must read the 0600 users file
    // and create error.log in this folder.
    if (a.drop && ::chown(dir.c_str(), a.uid, a.gid) == 0)
      for (const char* f : {"/users", "/lighttpd.conf", "/cgi-bin"})
        if (::lchown((dir + f).c_str(), a.uid, a.gid) != 0) ADD_FAILURE() << "chown " << f;
    server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
      // Groups and gid are changed while the child is still root; after setuid it could no longer
      // do so.
      if (a.drop && (::setgroups(0, nullptr) != 0 || ::setgid(a.gid) != 0 || ::setuid(a.uid) != 0))
        _exit(125);
      // -D keeps lighttpd in the foreground, so the forked pid stays the server's and TearDown can
      // signal and reap it.
      std::string conf = dir + "/lighttpd.conf";
      ::execl(kLighttpd, kLighttpd, "-D", "-f", conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Up to 100 attempts 50 ms apart give the server about five seconds to start listening.
    for (int i = 0; i < 100; ++i) {
      if (int s = connect_to(port); s >= 0) {
        ::close(s);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "lighttpd did not start: " << error_log();
  }
  void TearDown() override {
    // The check matters: with server still -1, kill would signal every process this one is allowed
    // to reach.
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    // rmdir removes only empty folders, so the files go first and cgi-bin before its parent.
    // Unlinking connector.cgi removes the symlink, not the program.
    if (!dir.empty()) {
      for (const char* f : {"/users", "/lighttpd.conf", "/error.log", "/cgi-bin/connector.cgi"})
        ::unlink((dir + f).c_str());
      ::rmdir((dir + "/cgi-bin").c_str());
      ::rmdir(dir.c_str());
    }
  }
  // Gives an empty text when the log cannot be read, so it can be streamed into a failure message
  // without throwing over the real failure.
  std::string error_log() const {
    try {
      return Tavrin::Test::read_file(dir + "/error.log");
    } catch (const std::exception&) {
      return "";
    }
  }

  std::string dir, password;
  int port = 0;
  // Stays -1 until SetUp forks.
  pid_t server = -1;
};

}  // namespace

TEST_F(WebServer, AuthenticatedOpenListsTheAccountsHome) {
  const auto& a = e2e_account();
  std::string answer = http_get(port, "/connector.cgi?cmd=open&init=1", a.user + ":" + password);
  // rfind with position 0 matches only at the start, so this is a prefix test on the status line.
  ASSERT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u) << answer << error_log();
  auto split = answer.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  // Skips the four bytes of the blank-line separator, so body.size() is the length that
  // Content-Length has to announce.
  std::string headers = answer.substr(0, split), body = answer.substr(split + 4);
  EXPECT_NE(headers.find("Content-Type: application/json"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Content-Length: " + std::to_string(body.size())), std::string::npos) << headers;
  Value v = JSON::Load(body);
  ASSERT_TRUE(v.is_map()) << body;
  // find yields a null pointer when the key is absent, so this asserts that the reply carries no
  // error entry.
  EXPECT_EQ(v.as_map().find("error"), nullptr) << body;
  EXPECT_NE(body.find("\"name\":\"docs\""), std::string::npos) << body;
}

// Covers both refusals: no Authorization header, and the right user with a wrong password.
TEST_F(WebServer, NoAnswerWithoutTheAccountsPassword) {
  const auto& a = e2e_account();
  EXPECT_EQ(http_get(port, "/connector.cgi?cmd=open&init=1", "").rfind("HTTP/1.0 401", 0), 0u);
  EXPECT_EQ(http_get(port, "/connector.cgi?cmd=open&init=1", a.user + ":wrong").rfind("HTTP/1.0 401", 0), 0u);
}
