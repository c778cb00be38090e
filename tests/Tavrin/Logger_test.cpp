/*
 * Runs the logger against files in a fixture root and against captured descriptors, checking line
 * layout, file permissions, destinations, options and the exceptions raised. LoggerTest gives each
 * test a reset process state, a log folder, default settings and debug level 0. A typical test
 * creates a logger, emits an event, then compares the log, the panic log or the captured console
 * text. Logger objects and machine markers are cached for the process, so a test that changes what
 * they depend on resets the state before looking again.
 */
#include "Tavrin/Logger.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Debug.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Server/Utils.hpp"
#include "tests/Tavrin/CaptureFd.hpp"
#include "tests/support/Fixture.hpp"

using Tavrin::Logger;
using Tavrin::Value;
using Tavrin::Test::CaptureFd;
using Tavrin::Test::read_file;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

// Matches a stamp such as [2024-01-31 12:00:00 +0000]. MatchesRegex compares the whole text, so an
// extra line in a log also fails the tests that use it.
constexpr const char* kStamp = "\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}\\]";

// Gives 0 when the file cannot be examined, and the tests below use 0 to mean that the log was
// never created. The mask drops the file type and keeps the permission bits with setuid, setgid
// and sticky.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Each test gets a fixture root with the log folder, fresh caches and default settings.
class LoggerTest : public ::testing::Test {
 protected:
  // Only the folder is made here; the log files must come from the logger, so that their
  // permissions can be tested.
  void SetUp() override {
    Tavrin::reset_process_state();
    Tavrin::Test::make_dirs(root.path("/usr/local/tavrin/logs"));
  }
  void TearDown() override { Tavrin::reset_process_state(); }
  std::string log_text() { return read_file(Logger::std_log_file()); }
  std::string panic_text() { return read_file(Logger::panic_log_file()); }

  Tavrin::Test::FixtureRoot root;
  // Replaces the whole settings object, so tests may assign single settings such as
  // notification_sender directly and have them undone with the fixture. The level member below
  // does the same for the debug level.
  Tavrin::Local<Logger::Settings> settings{Logger::settings, Logger::Settings{}};
  Tavrin::Local<Value> level{Tavrin::Debug::settings.level, Value(0)};
  std::string prog = Logger::find_progname();
};

TEST_F(LoggerTest, LineLayoutAndExactPermissionsWhateverTheUmask) {
  for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
    // Without the reset, the cached logger of the previous pass would still hold the descriptor of
    // the file that is about to be unlinked, and no new file would appear.
    Tavrin::reset_process_state();
    ::unlink(Logger::std_log_file().c_str());
    // The umask belongs to the whole process, so it is put back right after the write and before
    // the checks.
    mode_t old = ::umask(mask);
    Logger::create()->warn("hello world");
    ::umask(old);
    EXPECT_EQ(mode_of(Logger::std_log_file()), 0600u) << "umask " << mask;
    EXPECT_THAT(log_text(), MatchesRegex(std::string(kStamp) + " warn \\[" + prog + "\\] hello world\n"));
  }
}

TEST_F(LoggerTest, PidStandsBeforeTheMessageInTheLogButNotInThePanicLog) {
  auto log = Logger::create(Value::map({{"log_pid", 1}}));
  EXPECT_THROW(log->panic("on fire"), Logger::DieError);
  const std::string pid = std::to_string(::getpid());
  EXPECT_THAT(log_text(),
              MatchesRegex(std::string(kStamp) + " panic \\[" + prog + "\\] \\[" + pid + "\\] on fire\n"));
  // The panic log writes its stamp without brackets, which is why kStamp cannot be used here.
  EXPECT_THAT(panic_text(), MatchesRegex("[-0-9]+ [0-9:]+ [-+][0-9]{4} panic \\[" + prog + "\\] on fire\n"));
  EXPECT_EQ(mode_of(Logger::panic_log_file()), 0600u);
}

TEST_F(LoggerTest, PanicWritesBothLogsAndStandardErrorThenRaises) {
  CaptureFd err(2);
  std::string raised;
  try {
    Logger::create()->panic("disk gone");
  } catch (const Logger::DieError& e) {
    raised = e.what();
  }
  // The console form has a colon after the program name; the line in the log file has none.
  EXPECT_EQ(err.text(), "panic [" + prog + "]: disk gone\n");
  EXPECT_THAT(log_text(), HasSubstr("panic [" + prog + "] disk gone\n"));
  EXPECT_THAT(panic_text(), HasSubstr("disk gone"));
  EXPECT_EQ(raised, "The panic event in process " + std::to_string(::getpid()) + ": disk gone");
}

TEST_F(LoggerTest, DieWritesTheLineBeforeItRaises) {
  auto log = Logger::create();
  std::string seen_when_raised;
  try {
    log->die("cannot go on");
  } catch (const Logger::DieError& e) {
    // Reading the log inside the handler proves that the line was in the file by the time the
    // exception arrived.
    seen_when_raised = log_text();
    EXPECT_THAT(e.what(), HasSubstr("cannot go on"));
  }
  EXPECT_THAT(seen_when_raised, HasSubstr("die [" + prog + "] cannot go on\n"));
  // die and error lines are not copied to the panic log.
  EXPECT_EQ(mode_of(Logger::panic_log_file()), 0u);
}

TEST_F(LoggerTest, RawIsWrittenExactlyAndInfoStaysOffAPipe) {
  auto log = Logger::create();
  CaptureFd out(1);
  log->raw("no frame, no line end");
  log->info("quiet");
  EXPECT_EQ(out.text(), "");  // standard output is not a terminal here
  // The raw text ends without a newline, so the stamp of the next event follows on the same line.
  EXPECT_THAT(log_text(), MatchesRegex("no frame, no line end" + std::string(kStamp) + " info .*quiet\n"));
}

TEST_F(LoggerTest, OneObjectPerOptionSetWhichIsOpenedOnce) {
  auto a = Logger::create();
  a->info("first");
  int fd = a->get_fh();
  auto b = Logger::create();
  EXPECT_EQ(a, b);
  // The second create returns the cached object, marked as cloned, and the equal descriptor shows
  // that the file was not opened again.
  EXPECT_EQ(b->cloned(), 1);
  EXPECT_EQ(b->get_fh(), fd);
  auto c = Logger::create(Value::map({{"log_pid", 1}}));
  EXPECT_NE(a, c);
  // The options differ from those of c, and no_load_from_cache asks for a new object anyway.
  EXPECT_NE(Logger::create(Value::map({{"log_pid", 1}, {"no_load_from_cache", 1}})), c);
  EXPECT_EQ(Logger::option_signature(Value()), "default");
  // Keys are sorted, so {z, a} and {a, z} give one signature and would share one object.
  EXPECT_EQ(Logger::option_signature(Value::map({{"z", 1}, {"a", "x"}})), "a=>x,z=>1");
}

TEST_F(LoggerTest, OpenNowWithUseNoFilesRaisesBeforeCaching) {
  const Value bad = Value::map({{"open_now", 1}, {"use_no_files", 1}});
  EXPECT_THROW(Logger::create(bad), Tavrin::Exceptions::InvalidParameter);
  auto open_now = Logger::create(Value::map({{"open_now", 1}}));
  EXPECT_GE(open_now->get_fh(), 0);  // opened at creation
  EXPECT_EQ(mode_of(Logger::std_log_file()), 0600u);
}

TEST_F(LoggerTest, UnusableLogFileFallsBackToStandardError) {
  // The parent folder does not exist, so opening the file must fail.
  Tavrin::Local file(Logger::settings.STD_LOG_FILE,
                     std::optional<std::string>(root.path("/no/such/folder/error_log")));
  auto log = Logger::create();
  CaptureFd err(2);
  // The result is true because the line did get out, though on standard error. The capture may
  // start after create, since the log is opened at the first event.
  EXPECT_TRUE(log->error("still heard"));
  EXPECT_THAT(err.text(), MatchesRegex(std::string(kStamp) + " error .*still heard\n"));
  EXPECT_TRUE(log->usingstderr());
  EXPECT_EQ(log->get_fh(), 2);
}

TEST_F(LoggerTest, AlwaysOutputToStderrAndUseNoFiles) {
  auto log = Logger::create();
  {
    Tavrin::Local always(Logger::settings.ALWAYS_OUTPUT_TO_STDERR, true);
    CaptureFd err(2);
    log->warn("to stderr");
    EXPECT_THAT(err.text(), HasSubstr("warn [" + prog + "] to stderr\n"));
  }
  Logger::Event e;
  e.message = "nowhere";
  e.use_no_files = true;
  // The option x serves to get an object separate from the default one; use_no_files is set on the
  // event, not on the object.
  Logger::create(Value::map({{"x", 1}}))->logger(e);
  // This covers the warning above too: while ALWAYS_OUTPUT_TO_STDERR was on, the line went to
  // standard error and no log file was made.
  EXPECT_EQ(mode_of(Logger::std_log_file()), 0u);
}

TEST_F(LoggerTest, UnderTheControlPanelServerTheLogIsStandardError) {
  // A parent named as the server, and a child of it that logs.
  pid_t server = ::fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    ::prctl(PR_SET_NAME, "tnsrvd", 0, 0, 0);
    // A second fork is needed because the check is about having the server as parent: the first
    // child takes its name and the second one logs.
    pid_t child = ::fork();
    if (child == 0) {
      // Drops the state copied by fork, so the answer is worked out for this process.
      Tavrin::reset_process_state();
      if (!Tavrin::Server::Utils::is_subprocess_of_tnsrvd()) _exit(2);
      auto log = Logger::create();
      log->_open_logfile();
      // Exit codes tell the failures apart: 2 means the server was not recognised, 3 that the log
      // is not descriptor 2, 4 that the inner child did not exit normally. The middle process
      // passes the code up.
      _exit(log->usingstderr() && log->get_fh() == 2 ? 0 : 3);
    }
    int st = 0;
    ::waitpid(child, &st, 0);
    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 4);
  }
  int st = 0;
  ::waitpid(server, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_FALSE(Tavrin::Server::Utils::is_subprocess_of_tnsrvd());
  // An alternate log file is used even under the server.
}

TEST_F(LoggerTest, DisableOutputKeepsStandardOutputClean) {
  auto log = Logger::create(Value::map({{"use_stdout", 1}}));
  Logger::Event both;
  both.message = "console";
  // No level is set on this event, so its console line starts with the space that would follow the
  // level.
  both.output = Logger::OUTPUT_BOTH;
  {
    CaptureFd out(1), err(2);
    // use_stdout makes info appear although standard output is not a terminal, unlike with the
    // default object.
    log->info("shown");
    log->logger(both);
    EXPECT_EQ(out.text(), "info [" + prog + "]: shown\n" + " [" + prog + "]: console\n");
  }
  Tavrin::Local off(Logger::settings.DISABLE_OUTPUT, true);
  CaptureFd out(1), err(2);
  log->info("hidden");
  log->logger(both);
  // Turning output off silences the console only: panic still writes to the log and still throws.
  EXPECT_THROW(log->panic("hidden panic"), Logger::DieError);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "");
  EXPECT_THAT(log_text(), HasSubstr("hidden panic"));
}

TEST_F(LoggerTest, ConsoleFormsTimestampPrefixAndFullMessage) {
  auto log = Logger::create(Value::map({{"timestamp_prefix", 1}}));
  Logger::Event e;
  e.message = "m";
  e.level = "warn";
  e.output = Logger::OUTPUT_STDERR;
  CaptureFd err(2);
  log->logger(e);
  // The first event gives the stamp followed by the console form with its colon; this switch
  // prints the line as the log file has it, without the colon.
  e.use_fullmsg = true;
  log->logger(e);
  EXPECT_THAT(err.text(), MatchesRegex(std::string(kStamp) + " warn \\[" + prog + "\\]: m\n" + kStamp +
                                       " warn \\[" + prog + "\\] m\n"));
}

TEST_F(LoggerTest, BacktraceSwitchAndMarkerFile) {
  {
    Tavrin::Local on(Logger::settings.ENABLE_BACKTRACE, std::optional<bool>(true));
    Logger::create()->warn("traced");
  }
  // The stack trace follows the message on lines that begin with a tab.
  EXPECT_THAT(log_text(), HasSubstr("warn [" + prog + "] traced\n\t"));
  // The object keeps the setting it was given while the switch was on.
  EXPECT_TRUE(Logger::create()->get_backtrace());
  Tavrin::reset_process_state();
  EXPECT_FALSE(Logger::create()->get_backtrace());
  root.write("/var/tavrin/enable_backtrace", "");
  Tavrin::reset_process_state();
  EXPECT_TRUE(Logger::create()->get_backtrace());
  // An explicit option of 0 wins over the marker file, which is still there.
  EXPECT_FALSE(Logger::create(Value::map({{"backtrace", 0}}))->get_backtrace());
}

TEST_F(LoggerTest, MachineMarkersAreReadOncePerProcess) {
  // These first calls store the answer false, which is why creating the marker below has no effect
  // until the reset.
  EXPECT_FALSE(Logger::is_sandbox());
  EXPECT_FALSE(Logger::is_smoker());
  root.write("/var/tavrin/smoker", "");
  EXPECT_FALSE(Logger::is_smoker());  // cached
  Tavrin::reset_process_state();
  EXPECT_TRUE(Logger::is_smoker());
  auto log = Logger::create();
  log->_set_backtrace(true);
  EXPECT_TRUE(log->get_backtrace());
  // The setting is an optional: when it holds false it overrides even a flag set on the object
  // itself.
  Tavrin::Local off(Logger::settings.ENABLE_BACKTRACE, std::optional<bool>(false));
  EXPECT_FALSE(log->get_backtrace());
}

TEST_F(LoggerTest, DebugWritesOnlyAtATrueLevelOrWhenForced) {
  auto log = Logger::create();
  EXPECT_FALSE(log->debug(Value("silent")));
  EXPECT_TRUE(log->debug(Value("forced"), Logger::DebugSettings{.force = true}));
  Tavrin::Debug::settings.level = 1;
  // Text that looks like a number is reported as a number, with the original text beside it.
  auto number = log->debug(Value("42.5"));
  ASSERT_TRUE(number);
  EXPECT_EQ(*number->message, "Number 42.5 (text 42.5)");
  auto dumped = log->debug(Value::map({{"k", Value::list({1, 2})}}));
  // The message names the source file of the caller, so renaming this file breaks the check.
  EXPECT_THAT(*dumped->message, HasSubstr("Logger_test.cpp line "));
  EXPECT_THAT(*dumped->message, HasSubstr("\"k\""));
  EXPECT_THAT(*log->debug()->message, HasSubstr("debug called at"));
  const std::string text = log_text();
  EXPECT_THAT(text, Not(HasSubstr("silent")));
  EXPECT_THAT(text, HasSubstr("debug [" + prog + "] forced\n"));
}

TEST_F(LoggerTest, InvalidAndDeprecatedOnADevelopmentMachine) {
  std::vector<std::string> calls;
  Logger::settings.notification_sender = [&](std::string_view call, std::string_view,
                                             std::string_view subject,
                                             std::string_view) { calls.push_back(std::string(call)); };
  auto log = Logger::create();
  EXPECT_TRUE(log->invalid("odd input"));
  EXPECT_FALSE(log->deprecated("old call"));  // not a sandbox: just logged
  EXPECT_TRUE(calls.empty());
  EXPECT_THAT(panic_text(), HasSubstr("invalid [" + prog + "] odd input"));
  EXPECT_THAT(panic_text(), HasSubstr("deprecated [" + prog + "] old call"));

  root.write("/var/tavrin/dev_sandbox", "");
  // The sandbox answer is cached, so the marker counts only after a reset, and the logger has to
  // be created again.
  Tavrin::reset_process_state();
  log = Logger::create();
  CaptureFd out(1);
  log->invalid("odd again");
  // On a sandbox deprecated raises, but only after the sender was called, as the list below shows.
  EXPECT_THROW(log->deprecated("old again"), Logger::DieError);
  out.text();
  EXPECT_EQ(calls, (std::vector<std::string>{"invalid", "deprecated"}));
  // This marker works without a reset: the next invalid sends nothing and the count stays at 2.
  root.write("/var/tavrin/quiet", "");
  log->invalid("quietly");
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(LoggerTest, NotifyWithoutMachineryIsAWarning) {
  std::string warned;
  Logger::settings.warning_sink = [&](std::string_view w) { warned += w; };
  Logger::Event e;
  e.message = "what";
  e.service = "svc";
  // No sender is set in this test, so the event ends up as a warning that names the event, the
  // service and the message.
  Logger::notify("invalid", e);
  EXPECT_THAT(warned, HasSubstr("Logger event invalid from service svc"));
  EXPECT_THAT(warned, HasSubstr("what"));
}

TEST_F(LoggerTest, FindPrognameCutsFoldersExtensionAndOptions) {
  // For the first case the options go, then the folders, then ".pl", which leaves "script".
  // "dotted." keeps its dot because no extension follows it.
  struct Case {
    const char* invoked;
    const char* expected;
  } cases[] = {
      {"/usr/local/tavrin/bin/script.pl --verbose", "script"},
      {"plain", "plain"},
      {"./dotted.", "dotted."},
      {"name --flag", "name"},
  };
  char* saved = program_invocation_name;
  for (const auto& c : cases) {
    std::string copy = c.invoked;
    // Only the pointer is stored, so copy must live until find_progname has run. The reset keeps
    // the name of an earlier case from being returned.
    program_invocation_name = copy.data();
    Tavrin::reset_process_state();
    EXPECT_EQ(Logger::find_progname(), c.expected) << c.invoked;
  }
  program_invocation_name = saved;
  Tavrin::reset_process_state();
}

TEST_F(LoggerTest, TnlogAndFailedWrite) {
  EXPECT_TRUE(Logger::tnlog("procedural", "info", "svc", true));
  // The service name stands in the brackets where the program name would otherwise be.
  EXPECT_THAT(log_text(), HasSubstr("info [svc] procedural\n"));
  // Its own option set gives it its own object, so set_fh does not touch the default logger.
  auto log = Logger::create(Value::map({{"y", 1}}));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // a write to the pipe fails with EPIPE
  log->set_fh(fds[1]);
  errno = 1234;
  {
    Tavrin::Local ign(Logger::settings.DISABLE_OUTPUT, true);
    // By default SIGPIPE would end the test process; when it is ignored, write returns the error
    // that the logger has to handle.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(log->error("lost"));
    signal(SIGPIPE, SIG_DFL);
  }
  EXPECT_EQ(errno, 1234);
  ::close(fds[1]);
}

TEST_F(LoggerTest, RedirectStderrToErrorLog) {
  // Keeps the real standard error. It is put back before the checks, so that nothing written later
  // lands in the log being compared.
  int saved = ::dup(2);
  ASSERT_TRUE(Logger::redirect_stderr_to_error_log());
  ssize_t n = ::write(2, "through stderr\n", 15);
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_EQ(n, 15);
  EXPECT_EQ(log_text(), "through stderr\n");
  EXPECT_EQ(mode_of(Logger::std_log_file()), 0600u);
}

}  // namespace
