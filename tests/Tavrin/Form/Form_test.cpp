/*
 * Exercises the form reader from the query string and body through to stored errors, upload limits
 * and the read time-out. In-process cases set the CGI variables through CgiEnv, pass the body as
 * an in-memory handle and compare the result as dump() text, with settings and hooks replaced
 * through scoped Local objects. Cases in which SIGALRM must end the process run in a second one: a
 * fork made by in_child(), or this same executable started again with TAVRIN_FORM_CHILD set. In
 * the restarted program the initializer of g_child parses the request and exits before main, so no
 * test runs there.
 */
#include "Tavrin/Form.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Form/Account.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/Tavrin/Form/FormSupport.hpp"
#include "tests/support/Fixture.hpp"
#include "tests/support/Run.hpp"

namespace Tavrin {
namespace {

// When the runner starts this test program again with TAVRIN_FORM_CHILD set, it reads the
// request as the connector does, before the test framework writes anything on standard
// output: "stall" with a one-second read time-out (uploads go below TAVRIN_FORM_HOME),
// "print" printing the parsed form.
const bool g_child = [] {
  const char* mode = std::getenv("TAVRIN_FORM_CHILD");
  // An ordinary test run leaves here: g_child becomes false and main goes on to the tests.
  if (!mode) return false;
  if (std::string_view(mode) == "stall") Form::settings.read_timeout = 1;
  // With a home directory given, the account hooks are answered here so that uploads are accepted:
  // an empty demo text marks a normal account, and a quota of "n/a" sets no limit.
  if (const char* home = std::getenv("TAVRIN_FORM_HOME")) {
    SafeDir::Home::settings.provider = SafeDir::Home::fixed({.homedir = std::string(home)});
    Form::Account::settings.demo = [] { return std::string(); };
    Form::Account::settings.displayquota = [] { return List{Value("n/a")}; };
    Logger::settings.STD_LOG_FILE = std::string(home) + "/log";
  }
  Form::FormPtr form = Form::parseform();
  // In "stall" mode this text would reach standard output if parseform() returned, so an empty
  // output shows that it did not.
  std::string out = std::string_view(mode) == "print" ? Test::dump(*form) : std::string("answered");
  // A raw write needs no flush, and _exit() skips static destructors and exit handlers; status 2
  // tells a failed write from success.
  if (::write(1, out.data(), out.size()) < 0) ::_exit(2);
  ::_exit(0);
}();

using Form::FormPtr;
using Test::body_handle;
using Test::CgiEnv;
using Test::dump;

// One request and its expected dump(). An unset optional leaves the variable absent, which differs
// from an empty one, and content_length is separate from body so that a case can announce more or
// less than it delivers.
struct UrlCase {
  const char* name;
  std::optional<std::string> query;
  std::optional<std::string> content_length;
  std::string body;
  std::string expected;
};

TEST(FormParse, QueryStringAndUrlEncodedBody) {
  // Content-Length decides how much of the body counts: 2 of "x=1" gives "x=", so x is empty, and
  // 3 of "a=1&b=2" gives only a=1. A length of 1, a negative one or one that is no number gives no
  // body fields, while the query is still used. A name already taken gets a number: a=1 from the
  // query keeps "a" and the body's a=2 becomes "a-0".
  const std::vector<UrlCase> cases = {
      {"get", "a=1&b=2", std::nullopt, "", "a=1\nb=2\n"},
      {"nothing", "", std::nullopt, "", ""},
      {"no file- names from the query", "a=1&file-x=y&file-x-key=z", std::nullopt, "", "a=1\n"},
      {"length 1 reads no body", std::nullopt, "1", "x=1", ""},
      {"length 2 reads two bytes", std::nullopt, "2", "x=1", "x=\n"},
      {"query first, then body numbering", "a=1", "7", "a=2&b=3", "a=1\na-0=2\nb=3\n"},
      {"no file- names from the body", std::nullopt, "13", "file-a=b&c=d", "c=d\n"},
      {"body longer than announced", std::nullopt, "3", "a=1&b=2", "a=1\n"},
      {"client stops early", std::nullopt, "100", "a=1&b=2", "a=1\nb=2\n"},
      {"flag without value", "flag&x=", std::nullopt, "", "flag=<undef>\nx=\n"},
      {"unparsable length", "q=1", "abc", "z=9", "q=1\n"},
      {"negative length", "q=1", "-5", "z=9", "q=1\n"},
  };
  for (const auto& c : cases) {
    CgiEnv env(c.query, c.content_length);
    FormPtr form = Form::parseform({.fh = body_handle(c.body)});
    EXPECT_EQ(dump(*form), c.expected) << c.name;
    // The parser publishes the very form object it returns; calls made without a form argument
    // depend on this.
    EXPECT_EQ(Form::settings.Parsed_Form_hr, form) << c.name;
  }
}

TEST(FormParse, SmallReadBufferStillReadsTheWholeBody) {
  // Reads of three bytes cut the body into "alp", "ha=", "1&b" and so on, so names and values have
  // to be joined across reads before they are split.
  Local guard(Form::settings.read_buffer_size, std::size_t{3});
  std::string body = "alpha=1&beta=22&gamma=333";
  CgiEnv env(std::nullopt, std::to_string(body.size()));
  EXPECT_EQ(dump(*Form::parseform({.fh = body_handle(body)})), "alpha=1\nbeta=22\ngamma=333\n");
}

TEST(FormParse, CopiesCleanHtmlAndPairs) {
  std::string body = "a%3Cb=%22x%22&c=%26";
  CgiEnv env("q=%3C", std::to_string(body.size()));
  auto copy_data = std::make_shared<std::string>();
  Value copy(ObjectPtr(std::make_shared<Handle>(Handle::memory(copy_data))));
  std::string saved;
  FormPtr form = Form::parseform(
      {.fh = body_handle(body), .cleanhtml = true, .formdatafh = copy, .saveformdata = &saved});
  // Values and names are decoded first and escaped afterwards: %3C becomes "<" and then "&lt;".
  // Query fields are escaped as well.
  EXPECT_EQ(dump(*form), "q=&lt;\na&lt;b=&quot;x&quot;\nc=&amp;\n");
  // Both copies hold the body as it was sent, still percent-encoded, and nothing of the query
  // string.
  EXPECT_EQ(*copy_data, body);
  EXPECT_EQ(saved, body);

  // The query is still set, so three pairs come back as a flat list of six: q, its value, then the
  // body's two pairs. Indexes 2 and 3 are the first body pair, left unescaped because cleanhtml is
  // not requested.
  List pairs = Form::parseform_pairs({.fh = body_handle(body)});
  ASSERT_EQ(pairs.size(), 6u);
  EXPECT_EQ(to_text(pairs[2]), "a<b");
  EXPECT_EQ(to_text(pairs[3]), "\"x\"");
}

TEST(FormErrors, AddAndGet) {
  auto form = std::make_shared<IxHash>();
  EXPECT_TRUE(Form::get_errors(form).empty());
  // The call returns the text it stored, so a caller can record and report an error in one step.
  EXPECT_EQ(Form::_add_form_error(form, "first"), "first");
  Form::_add_form_error(form, "second <b>");
  List errors = Form::get_errors(form);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(to_text(errors[1]), "second <b>");
  // The texts of the list are escaped one by one, the list stays a list.
  List encoded = Form::html_encode_form(*form);
  // The form has one key, so the flat result has two entries: the key and its list of errors.
  ASSERT_EQ(encoded.size(), 2u);
  ASSERT_TRUE(encoded[1].is_list());
  EXPECT_EQ(to_text(encoded[1].as_list()[1]), "second &lt;b&gt;");
  EXPECT_THROW(Form::_add_form_error(nullptr, "x"), Exceptions::InvalidParameter);
  // The default form is the last parsed one.
  CgiEnv env("a=1", std::nullopt);
  // This form has no errors, so the empty result shows that the two errors added above belong to
  // their own form and not to the process.
  Form::parseform();
  EXPECT_TRUE(Form::get_errors().empty());
}

TEST(FormLimits, MaxUploadFromTheServerConfiguration) {
  struct Case {
    Map conf;
    std::int64_t must_leave, max;
  };
  // Configured numbers are whole MiB with the fraction cut off: 10240 gives 10240 * 1048576 =
  // 10737418240, and "2.9" gives 2 * 1048576 = 2097152. An absent or empty entry, or a reserve of
  // 20000, yields the default. "unlimited" means a reserve of 0 in one entry and the largest
  // 64-bit number in the other.
  const std::vector<Case> cases = {
      {{}, 5242880, 99999999999999},
      {{{"file_upload_must_leave_bytes", Value("")}, {"file_upload_max_bytes", Value("")}},
       5242880,
       99999999999999},
      {{{"file_upload_must_leave_bytes", Value("20000")}}, 5242880, 99999999999999},
      {{{"file_upload_must_leave_bytes", Value("10240")}}, 10737418240, 99999999999999},
      {{{"file_upload_must_leave_bytes", Value("unlimited")}, {"file_upload_max_bytes", Value("unlimited")}},
       0,
       INT64_MAX},
      {{{"file_upload_must_leave_bytes", Value("2.9")}, {"file_upload_max_bytes", Value("10.7")}},
       2097152,
       10485760},
      {{{"file_upload_max_bytes", Value(3)}}, 5242880, 3145728},
  };
  for (const auto& c : cases) {
    Map conf = c.conf;
    Local guard(Form::Account::settings.server_config, std::function<Map()>([conf] { return conf; }));
    auto limits = Form::_get_max_upload();
    EXPECT_EQ(limits.must_leave_bytes, c.must_leave);
    EXPECT_EQ(limits.max_upload_bytes, c.max);
  }
}

TEST(FormLimits, SpaceLeftFromTheQuota) {
  const std::int64_t max = Form::settings.MAX_FILE_SIZE;
  struct Case {
    List quota;
    std::int64_t expected;
  };
  // The third entry is the space left in MiB, and here the fraction counts: 1.5 gives 1572864
  // bytes. "n/a", a limit of 0, text that is no number, or a huge amount all give MAX_FILE_SIZE. A
  // negative amount stays negative, so an account over its quota does not look unlimited.
  const std::vector<Case> cases = {
      {{Value("n/a")}, max},
      {{Value("10.00"), Value("100.00"), Value("90.00")}, 90 * 1048576},
      {{Value("10.00"), Value("100.00"), Value("1.5")}, 1572864},
      {{Value("10.00"), Value("0"), Value("90.00")}, max},
      {{Value("10.00"), Value("100.00"), Value("none")}, max},
      {{Value("10.00"), Value("9999999999.00"), Value("9999999999.00")}, max},
      {{Value("10.00"), Value("100.00"), Value("-1")}, -1048576},
  };
  for (const auto& c : cases) {
    List quota = c.quota;
    Local guard(Form::Account::settings.displayquota, std::function<List()>([quota] { return quota; }));
    EXPECT_EQ(Form::_calc_space_left(), c.expected) << to_text(quota.back());
  }
  // No quota reader installed yet: nothing may be used.
  Local none(Form::Account::settings.displayquota, std::function<List()>());
  EXPECT_EQ(Form::_calc_space_left(), 0);
}

TEST(FormHelpers, HomeAndUserName) {
  using Form::Account::settings;
  {
    // The sources are removed one after another to show their order: a home directory in the
    // context beats the argument, the argument is used without one, then the pwcache_home hook
    // answers, and last the system's password entry.
    Local home(SafeDir::Home::settings.provider, SafeDir::Home::fixed({.homedir = "/home/acct"}));
    EXPECT_EQ(Form::_gethomedir("/fallback"), "/home/acct");
  }
  Local home(SafeDir::Home::settings.provider, SafeDir::Home::fixed({}));
  EXPECT_EQ(Form::_gethomedir("/fallback"), "/fallback");
  {
    Local pw(settings.pwcache_home, std::function<std::optional<std::string>()>([] { return "/cached"; }));
    EXPECT_EQ(Form::_gethomedir(), "/cached");
  }
  {
    // By default the password cache answers for the effective user.
    reset_process_state();
    Tavrin::Test::FixtureRoot root;
    auto account = root.add_account("pwuser", 4242, 4242);
    // The seam makes the fixture's account the effective user without a change of the real user
    // id. The user hook is emptied below because it would answer before the password cache.
    Local uid(seams.geteuid, std::function<uid_t()>([] { return uid_t{4242}; }));
    Local nouser(settings.user, std::function<std::optional<std::string>()>());
    EXPECT_EQ(Form::_gethomedir(), account.home);
    EXPECT_EQ(Form::_get_username(), "pwuser");
    reset_process_state();
  }
  // Without the password cache: the effective user's password entry.
  Local nopw(settings.pwcache_home, std::function<std::optional<std::string>()>());
  // Root is the one user whose home directory can be written down here, so the check is left out
  // for other users.
  if (::geteuid() == 0) {
    EXPECT_EQ(Form::_gethomedir(), "/root");
  }

  // The user name has its own order: the user hook, then pwcache_user, then the password entry of
  // the effective user.
  Local user(settings.user, std::function<std::optional<std::string>()>([] { return "acct"; }));
  EXPECT_EQ(Form::_get_username(), "acct");
  Local nouser(settings.user, std::function<std::optional<std::string>()>());
  Local cached(settings.pwcache_user, std::function<std::optional<std::string>()>([] { return "cached"; }));
  EXPECT_EQ(Form::_get_username(), "cached");
  Local nocache(settings.pwcache_user, std::function<std::optional<std::string>()>());
  if (::geteuid() == 0) {
    EXPECT_EQ(Form::_get_username(), "root");
  }
}

TEST(FormHelpers, ModulesAndRandomText) {
  EXPECT_NO_THROW(Form::_load_module_light("Tavrin::Form"));
  EXPECT_NO_THROW(LoadModule::load_named_module("Tavrin::Form", {Value(":noquota")}));
  try {
    Form::_load_module_light("Tavrin::NoSuchModuleHere");
    ADD_FAILURE() << "no error";
  } catch (const Exceptions::ModuleLoadError& e) {
    // The message has to name the module, or a failed load could not be traced to its cause.
    EXPECT_NE(e.to_en_string().find("Tavrin::NoSuchModuleHere"), std::string::npos);
  }
  std::string r = Form::getranddata(Value(24));
  EXPECT_EQ(r.size(), 24u);
  EXPECT_NE(r, Form::getranddata(Value(24)));
}

TEST(FormReadTimeout, CallerAlarmIsKeptAndRestored) {
  CgiEnv env(std::nullopt, "3");
  ::alarm(0);
  // alarm(0) cancels a pending alarm and returns its remaining seconds, so 0 afterwards shows that
  // the parser removed its own.
  Form::parseform({.fh = body_handle("a=1")});
  EXPECT_EQ(::alarm(0), 0u) << "no alarm is left behind";

  ::alarm(10);
  Form::parseform({.fh = body_handle("a=1")});
  unsigned left = ::alarm(0);
  // The caller's 10 seconds must still be running. The lower bound of 8 leaves room for the time
  // spent parsing and for rounding to whole seconds.
  EXPECT_GE(left, 8u);
  EXPECT_LE(left, 10u);
}

// Runs fn in a forked child whose standard output is a pipe; returns (wait status, output). A
// child still running after 20 seconds is killed (SIGKILL), so a missing alarm fails the test.
std::pair<int, std::string> in_child(const std::function<void()>& fn) {
  int out[2];
  if (::pipe(out) != 0) return {-1, ""};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    // The child must not return into the test framework, or the remaining tests would run twice;
    // _exit() also leaves alone the output buffers inherited from the parent.
    fn();
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The parent has closed its own write end, so read() returns 0 once the child is gone; with that
  // end open the loop would run until the deadline.
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    // Waiting at most 100 ms lets the deadline be checked even when the child writes nothing.
    if (::poll(&p, 1, 100) > 0) {
      char buf[256];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The wait status is returned undecoded, so that callers can tell SIGALRM from the SIGKILL sent
  // above and from a normal exit.
  return {status, text};
}

// A body that never arrives: the request's writer keeps its end open and sends nothing.
void parse_stalled_body() {
  // Meant for a forked child: it changes the environment without putting it back, and status 3 is
  // a normal exit, which the callers' WIFSIGNALED check rejects. The announced 100 bytes make the
  // parser wait for data.
  int body[2];
  if (::pipe(body) != 0) ::_exit(3);
  ::setenv("CONTENT_LENGTH", "100", 1);
  ::unsetenv("QUERY_STRING");
  Value fh(ObjectPtr(std::make_shared<Handle>(body[0], "stalled")));
  Form::parseform({.fh = fh});
  ::write(1, "answered", 8);
}

// Only the alarm ends the child: the body's writer, the child itself, never closes it.
TEST(FormReadTimeout, StalledBodyEndsTheProcessByTheAlarm) {
  auto [status, out] = in_child([] {
    Form::settings.read_timeout = 1;
    parse_stalled_body();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGALRM);
  EXPECT_EQ(out, "");
}

// The whole process, as the web server starts it: standard input stays open and sends
// nothing; the alarm ends the process and nothing reaches standard output.
TEST(FormReadTimeout, StalledRequestEndsByTheAlarmWithNoAnswer) {
  // The link gives the path of the running executable, so the test needs no knowledge of the build
  // directory.
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::map<std::string, std::string> env{{"TAVRIN_FORM_CHILD", "stall"},
                                         {"CONTENT_LENGTH", "100"},
                                         {"CONTENT_TYPE", "application/x-www-form-urlencoded"}};
  // The 30 seconds are only a backstop; the child's own alarm is set to one second.
  auto r =
      Tavrin::Test::run_program({.argv = {self}, .env = env, .timeout_seconds = 30, .stall_stdin = true});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, SIGALRM);
  EXPECT_EQ(r.out, "");

  // A multipart body that stalls in the middle of an upload leaves no partial file.
  Tavrin::Test::FixtureRoot root;
  std::string home = root.root() + "/home";
  std::filesystem::create_directories(home);
  // About 100 KB arrive of the 200000 bytes announced below, with no closing boundary, so the
  // reader is inside the file's data when the input falls silent.
  std::string body = "--b0und\r\nContent-Disposition: form-data; name=\"up\"; filename=\"a.txt\"\r\n\r\n" +
                     std::string(100000, 'x');
  env["TAVRIN_FORM_HOME"] = home;
  env["CONTENT_LENGTH"] = "200000";
  env["CONTENT_TYPE"] = "multipart/form-data; boundary=b0und";
  r = Tavrin::Test::run_program(
      {.argv = {self}, .env = env, .stdin_data = body, .timeout_seconds = 30, .stall_stdin = true});
  EXPECT_EQ(r.signal, SIGALRM);
  EXPECT_EQ(r.out, "");
  // An empty folder proves something only if an upload had begun, which the folder's existence
  // shows.
  ASSERT_TRUE(std::filesystem::exists(home + "/tmp")) << "the upload was not started";
  EXPECT_TRUE(std::filesystem::is_empty(home + "/tmp"));
  env.erase("TAVRIN_FORM_HOME");
  env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";

  // The same program with its body on standard input answers.
  env["TAVRIN_FORM_CHILD"] = "print";
  // Seven is the exact length of "a=1&b=2", so this run finishes without waiting, and the query's
  // field comes out first.
  env["CONTENT_LENGTH"] = "7";
  env["QUERY_STRING"] = "cmd=open";
  r = Tavrin::Test::run_program({.argv = {self}, .env = env, .stdin_data = "a=1&b=2", .timeout_seconds = 30});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "cmd=open\na=1\nb=2\n");
}

TEST(FormReadTimeout, CallerShorterDeadlineWins) {
  auto [status, out] = in_child([] {
    // Had the parser replaced the caller's one-second alarm with its own 360 seconds, in_child()
    // would kill the child after 20 seconds and the signal would be SIGKILL.
    Form::settings.read_timeout = 360;
    ::alarm(1);
    parse_stalled_body();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGALRM);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace Tavrin
