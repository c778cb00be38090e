/*
 * Turns the output of a clamdscan client into a scan verdict and checks it at three levels: the
 * text parser alone, the scan with small shell scripts as the client, and the scan against a real
 * daemon. Scripts and real client alike are found through an override of the client's folder that
 * lasts as long as the fixture. A scan answers in three forms that callers must keep apart: a
 * verdict text, an empty text when a client was found but gave no verdict, and no value when there
 * was no executable client.
 */
#include "Tavrin/ClamScan.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "Tavrin/Binaries.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Socket/UNIX/Micro.hpp"
#include "tests/support/Fixture.hpp"

namespace CS = Tavrin::ClamScan;
using std::string;

namespace {

using Overrides = std::vector<std::pair<string, string>>;

// The first line is cut at its last colon and blanks before the verdict go, so "/tmp/x: \t
// Eicar-Signature FOUND" gives "Eicar-Signature FOUND" and the OK on the second line is not looked
// at. Messages about the connection, the configuration file or the socket type give the empty
// text, or a broken set-up would pass for a verdict on the file.
TEST(ClamScanVerdict, TextAfterTheLastColonOfTheFirstLine) {
  struct Case {
    const char* output;
    const char* verdict;
  } cases[] = {
      {"/tmp/up:load:1.txt: OK\n", "OK"},
      {"/tmp/x: \t Eicar-Signature FOUND\n/tmp/y: OK\n", "Eicar-Signature FOUND"},
      {"ERROR: Could not connect to clamd on LocalSocket /run/c.ctl: Connection REFUSED\n", ""},
      {"ERROR: Can't CONNECT TO CLAMD\n", ""},
      {"ERROR: Can't parse the configuration file /etc/clamav/clamd.conf\n", ""},
      {"ERROR: Parse Configuration File failed\n", ""},
      {"ERROR: Could not lookup localhost: Servname not supported for ai_socktype\n", ""},
      // What uploads must recognise as a file the scanner could not read.
      {"ERROR: Can't access file /tmp/x\n", "Can't access file /tmp/x"},
      {"no colon\n", "no colon"},
      // Empty fields at the end do not count.
      {"/tmp/a: OK::\n", "OK"},
      {"", ""},
      {"\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CS::_verdict_of(c.output), c.verdict) << c.output;
  EXPECT_EQ(CS::ClamScan_init(), 1);
}

// A stand-in client below a fixture root, found through an override of the client's folder.
class ClamScanClient : public ::testing::Test {
 protected:
  void SetUp() override { Tavrin::reset_process_state(); }
  void TearDown() override { Tavrin::reset_process_state(); }
  void client(const string& body, mode_t mode = 0755) {
    root_.write("/opt/scan/clamdscan", "#!/bin/sh\n" + body, mode);
  }
  string log() {
    Tavrin::reset_process_state();
    return Tavrin::Test::read_file(log_dir_ / "error_log");
  }

  // The order of these members matters: log_file_ is built from the path of log_dir_, and the
  // overrides, declared last, are undone before the folders they point to are removed.
  Tavrin::Test::FixtureRoot root_;
  Tavrin::Test::TempDir log_dir_;
  Tavrin::Local<std::optional<string>> log_file_{Tavrin::Logger::settings.STD_LOG_FILE,
                                                 log_dir_ / "error_log"};
  // The value is the folder, not the program, and is written without the fixture root.
  Tavrin::Local<Overrides> over_{Tavrin::Binaries::settings._OVERRIDES,
                                 Overrides{{"clamdscan", "/opt/scan"}}};
};

TEST_F(ClamScanClient, RunsTheClientOnThePathAndReadsItsFirstLine) {
  // The script stores its arguments beside itself, one to a line, then prints two verdicts. Its
  // third argument is the "--", so the first line reads "--: Bad.Sig FOUND".
  client(
      "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
      "echo \"$3: Bad.Sig FOUND\"\necho \"$3: OK\"\n");
  // A leading dash would make the name an option if "--" did not come before it.
  const string file = "-dash:and:colons.txt";
  EXPECT_EQ(CS::ClamScan_scan(file), "Bad.Sig FOUND");
  EXPECT_EQ(Tavrin::Test::read_file(root_.path("/opt/scan/args")),
            "--stdout\n--no-summary\n--\n" + file + "\n");
}

TEST_F(ClamScanClient, SilentFailingOrStuckClientsGiveTheEmptyText) {
  // The client did run, so a failing status without output is the empty text and not a missing
  // value.
  client("exit 2\n");
  EXPECT_EQ(CS::ClamScan_scan("/tmp/f"), "");
  client("echo 'something went wrong' >&2\nexit 2\n");
  EXPECT_EQ(CS::ClamScan_scan("/tmp/f"), "");
  EXPECT_NE(log().find("Scan: something went wrong"), string::npos);
  {
    // The client's own end would come after an hour: the time-out ends it, and says so.
    Tavrin::Local quick(CS::settings.TIMEOUT, 0.3);
    // With exec the sleep takes over the shell's process, so ending that one process leaves no
    // sleep behind.
    client("exec sleep 3600\n");
    EXPECT_EQ(CS::ClamScan_scan("/tmp/f"), "");
    EXPECT_NE(log().find("Scan: the scan of /tmp/f did not end in time"), string::npos);
  }
  // Executable by mode but not a program: the exec fails, the scan has no verdict.
  Tavrin::Test::make_dirs(root_.path("/opt/dir/clamdscan"));
  Tavrin::Local dir(Tavrin::Binaries::settings._OVERRIDES, Overrides{{"clamdscan", "/opt/dir"}});
  EXPECT_EQ(CS::ClamScan_scan("/tmp/f"), "");
  const string text = log();
  EXPECT_NE(text.find("Scan: exec(" + root_.path("/opt/dir/clamdscan") + ") failed"), string::npos) << text;
}

TEST_F(ClamScanClient, MissingOrNonExecutableClientGivesNothing) {
  // No client has been written yet; the next case has one without the execute bit. Both give no
  // value, which tells "no scanner" from "no verdict".
  EXPECT_EQ(CS::ClamScan_scan("/tmp/f"), std::nullopt);
  client("echo '/tmp/f: OK'\n", 0644);
  EXPECT_EQ(CS::ClamScan_scan("/tmp/f"), std::nullopt);
}

// A real scanning daemon on a private socket, with a signature database of its own.
class RealClamd : public ::testing::Test {
 protected:
  static constexpr const char* kDaemon = "/usr/sbin/clamd";
  static constexpr const char* kClient = "/usr/bin/clamdscan";
  static constexpr const char* kMarker = "TAVRIN-SCAN-TEST-MARKER-7f3c";

  void SetUp() override {
    if (::access(kDaemon, X_OK) != 0 || ::access(kClient, X_OK) != 0)
      GTEST_SKIP() << "clamd or clamdscan is not installed (Debian packages clamav-daemon and clamdscan)";
    const string hex = [] {
      string out;
      // The unsigned type keeps the shift and the table index from going negative. 'T' is 0x54 and
      // becomes "54".
      for (unsigned char c : string(kMarker)) {
        static const char* digits = "0123456789abcdef";
        out += digits[c >> 4];
        out += digits[c & 15];
      }
      return out;
    }();
    // The fields are the name, the target type (0 is any file), the offset (* is anywhere) and the
    // bytes in hex. The daemon adds .UNOFFICIAL to the name of such a local signature.
    Tavrin::Test::write_file(dir_ / "db/local.ndb", "TavrinTestMarker:0:*:" + hex + "\n");
    socket_ = dir_ / "clamd.sock";
    // Foreground keeps the daemon in the forked process, so daemon_ stays the pid to wait for and
    // to signal.
    Tavrin::Test::write_file(dir_ / "clamd.conf", "LocalSocket " + socket_ +
                                                      "\nForeground true\nDatabaseDirectory " + dir_.path() +
                                                      "/db\nTemporaryDirectory " + dir_.path() +
                                                      "\nLogFile " + dir_.path() + "/clamd.log\n");
    // The wrapper puts the private configuration before the scan's own arguments, which pass
    // through unchanged.
    Tavrin::Test::write_file(
        dir_ / "bin/clamdscan",
        "#!/bin/sh\nexec " + string(kClient) + " --config-file=" + dir_.path() + "/clamd.conf \"$@\"\n",
        0755);
    start_daemon();
  }

  void TearDown() override { stop_daemon(SIGTERM); }

  void start_daemon() {
    const string config = "--config-file=" + dir_.path() + "/clamd.conf";
    const string out = dir_ / "clamd.out";
    daemon_ = ::fork();
    ASSERT_GE(daemon_, 0);
    // The child must not return into the test program: either execl replaces it or _exit ends it.
    if (daemon_ == 0) {
      FILE* log = std::fopen(out.c_str(), "w");
      if (log) {
        ::dup2(fileno(log), 1);
        ::dup2(fileno(log), 2);
      }
      ::execl(kDaemon, "clamd", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The daemon answers once its database is loaded: a few seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      Tavrin::Handle fh;
      // A successful connect is the sign of readiness. The waitpid below notices a daemon that has
      // ended, so a bad start fails at once and not after 60 seconds.
      if (Tavrin::Socket::UNIX::Micro::connect(fh, socket_)) return;
      int status;
      if (::waitpid(daemon_, &status, WNOHANG) == daemon_) {
        // The child is reaped here and its pid may be used again, so TearDown must not signal it.
        daemon_ = -1;
        FAIL() << "clamd ended at start: " << Tavrin::Test::read_file(out);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "clamd did not answer on " << socket_ << " in time: " << Tavrin::Test::read_file(out);
  }

  void stop_daemon(int sig) {
    if (daemon_ <= 0) return;
    ::kill(daemon_, sig);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status;
    // Zero means still running; a reaped child or an error ends the loop. After 20 seconds SIGKILL
    // and a blocking wait take over.
    while (::waitpid(daemon_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(daemon_, SIGKILL);
        ::waitpid(daemon_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Makes a second call do nothing, which TearDown needs after a test that has killed the daemon
    // itself.
    daemon_ = -1;
  }

  Tavrin::Test::TempDir dir_;
  string socket_;
  pid_t daemon_ = -1;
  Tavrin::Local<Overrides> over_{Tavrin::Binaries::settings._OVERRIDES,
                                 Overrides{{"clamdscan", dir_ / "bin"}}};
};

TEST_F(RealClamd, VerdictsOfTheDaemon) {
  Tavrin::Test::write_file(dir_ / "clean.txt", "nothing to see here\n");
  // The colon in the name and the marker in mid-text check the cut at the last colon and the match
  // at any offset.
  Tavrin::Test::write_file(dir_ / "in:fected.txt", string("before ") + kMarker + " after\n");
  EXPECT_EQ(CS::ClamScan_scan(dir_ / "clean.txt"), CS::CLEAN_VERDICT);
  EXPECT_EQ(CS::ClamScan_scan(dir_ / "in:fected.txt"), "TavrinTestMarker.UNOFFICIAL FOUND");
  const auto missing = CS::ClamScan_scan(dir_ / "missing.txt");
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("access file"), string::npos) << *missing;

  // A daemon that died leaves its socket behind: nobody answers there.
  stop_daemon(SIGKILL);
  EXPECT_EQ(CS::ClamScan_scan(dir_ / "in:fected.txt"), "");
}

}  // namespace
