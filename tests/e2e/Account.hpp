// The account the end-to-end tests run the connector for. The test build of the program has its
// paths root built in, so every test shares one root: the first test process that finds it
// missing or out of date builds it under a lock, the others wait and use it as it is. Tests only
// read the account's files, except for the golden answers' fixture (tests/e2e/Golden_test.cpp),
// which lives in a folder of its own.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/Fixture.hpp"
#include "tests/support/Run.hpp"

namespace Tavrin::Test {

struct E2EAccount {
  std::string root;  // the built-in paths root
  std::string user = "e2e";
  std::string home;     // the account's home folder below the root
  std::string program;  // a copy of the test program that the account can run
  uid_t uid = 0;
  gid_t gid = 0;
  bool drop = false;  // run the program as uid/gid (the tests run as root)
};

// One CGI answer: the header block (with its final CRLF), the body, and how the process ended.
struct CgiAnswer {
  std::string raw;  // all of standard output
  std::string headers, body, err;
  int exit_code = -1;
  std::string header(const std::string& name) const {
    auto at = headers.find(name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 2;
    return headers.substr(at, headers.find("\r\n", at) - at);
  }
};

namespace e2e_detail {

// Bumped whenever the account's contents below change.
inline constexpr const char* kFixtureVersion = "5";
// The home folder's fixed modification time.
inline constexpr time_t kHomeTime = 1699999999;

inline void remove_tree(const std::string& path) {
  nftw(
      path.c_str(),
      [](const char* p, const struct stat*, int flag, FTW*) {
        if (flag == FTW_DP || flag == FTW_D) return rmdir(p) == 0 ? 0 : 0;
        unlink(p);
        return 0;
      },
      64, FTW_DEPTH | FTW_PHYS);
}

inline void chown_tree(const std::string& path, uid_t uid, gid_t gid) {
  static uid_t u;
  static gid_t g;
  u = uid;
  g = gid;
  nftw(
      path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return lchown(p, u, g) == 0 ? 0 : 0; },
      64, FTW_PHYS);
}

inline std::string stamp_of(const std::string& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) throw std::runtime_error("no test program at " + program);
  return std::string(kFixtureVersion) + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
}

inline void build(E2EAccount& a, const std::string& stamp) {
  remove_tree(a.root);
  make_dirs(a.root);
  ::chmod(a.root.c_str(), 0755);
  FixtureRoot fx(a.root);
  fx.server_config();
  auto acct = fx.add_account(a.user, a.uid, a.gid);
  a.home = acct.home;
  // The user file is root's, readable by the account's group, as on a real server.
  if (a.drop && ::chown(fx.path("/var/tavrin/users/" + a.user).c_str(), 0, a.gid) != 0)
    throw std::runtime_error("chown of the user file");
  const std::string& h = a.home;
  make_dirs(h + "/docs/inner");
  make_dirs(h + "/docs/reports/2026");
  write_file(h + "/docs/readme.txt", "read me\n");
  write_file(h + "/A", "a");
  write_file(h + "/b", "bee");
  write_file(h + "/empty", "");
  write_file(h + "/Tom & Jerry.txt", "x");
  write_file(h + "/caf\xe9.txt", "latin-1 name");
  write_file(h + "/.hidden", "secret");
  make_dirs(h + "/.hiddendir");
  make_dirs(h + "/public_html");
  write_file(h + "/public_html/index.html", "<p>hello</p>\n");
  ::symlink((h + "/docs").c_str(), (h + "/docs-link").c_str());
  ::symlink("/etc", (h + "/etc-link").c_str());
  // The golden answers' folder, and the trash folder and the data store's folder that the
  // program creates, are made here, so that the home itself never changes while tests run.
  make_dirs(h + "/golden");
  for (const char* own : {"/.trash", "/.tavrin"}) {
    make_dirs(h + own);
    ::chmod((h + own).c_str(), 0700);
  }
  ::chmod(h.c_str(), 0755);
  if (a.drop) chown_tree(h, a.uid, a.gid);
  timespec times[2] = {{kHomeTime, 0}, {kHomeTime, 0}};
  if (::utimensat(AT_FDCWD, h.c_str(), times, 0) != 0) throw std::runtime_error("time stamp of the home");
  // The program, where the account can run it whatever the checkout's permissions.
  make_dirs(a.root + "/bin");
  std::string copy = read_file(TAVRIN_CONNECTOR_TEST);
  write_file(a.program, copy, 0755);
  write_file(a.root + "/.fixture", stamp);
}

}  // namespace e2e_detail

inline const E2EAccount& e2e_account() {
  static const E2EAccount account = [] {
    E2EAccount a;
    a.root = TAVRIN_TEST_PATHS_ROOT;
    a.program = a.root + "/bin/connector";
    a.drop = ::geteuid() == 0;
    a.uid = a.drop ? 4242 : ::geteuid();
    a.gid = a.drop ? 4242 : ::getegid();
    a.home = a.root + "/home/" + a.user;
    std::string stamp = e2e_detail::stamp_of(TAVRIN_CONNECTOR_TEST);
    int lock = ::open((a.root + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock the end-to-end root");
    std::string have;
    try {
      have = read_file(a.root + "/.fixture");
    } catch (const std::exception&) {
    }
    if (have != stamp) e2e_detail::build(a, stamp);
    ::close(lock);
    return a;
  }();
  return account;
}

struct CgiRequest {
  std::string query;
  std::map<std::string, std::string> env;  // added to (or replacing) the CGI environment
  std::string body;
  bool stall_stdin = false;
  unsigned alarm_seconds = 0;
  double timeout_seconds = 60;
  std::vector<std::string> args;  // command-line arguments after the program
  bool under_web_server = true;   // GATEWAY_INTERFACE set
};

// Runs the connector as the account's web server would.
inline CgiAnswer cgi(const CgiRequest& req) {
  const E2EAccount& a = e2e_account();
  std::map<std::string, std::string> env{
      {"REQUEST_METHOD", req.body.empty() && !req.stall_stdin ? "GET" : "POST"},
      {"QUERY_STRING", req.query},
      {"REMOTE_USER", a.user},
      {"PATH", "/usr/bin:/bin"}};
  if (req.under_web_server) env["GATEWAY_INTERFACE"] = "CGI/1.1";
  for (const auto& [k, v] : req.env) env[k] = v;
  std::vector<std::string> argv{a.program};
  argv.insert(argv.end(), req.args.begin(), req.args.end());
  RunOptions o{.argv = argv, .env = env, .stdin_data = req.body, .timeout_seconds = req.timeout_seconds};
  if (a.drop) {
    o.uid = a.uid;
    o.gid = a.gid;
  }
  o.stall_stdin = req.stall_stdin;
  o.alarm_seconds = req.alarm_seconds;
  auto r = run_program(o);
  CgiAnswer out;
  out.raw = r.out;
  out.exit_code = r.exit_code;
  out.err = r.err;
  auto split = r.out.find("\r\n\r\n");
  if (split == std::string::npos) {
    out.headers = r.out;
  } else {
    out.headers = r.out.substr(0, split + 2);
    out.body = r.out.substr(split + 4);
  }
  return out;
}

}  // namespace Tavrin::Test
