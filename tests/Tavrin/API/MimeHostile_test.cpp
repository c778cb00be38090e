// The .htaccess writers and readers under hostile and concurrent use, on the account with three
// document roots: no flag or pattern of the caller's reaches a rewrite line, no file that the web
// server refuses is installed, a removal takes its rule's conditions and nothing of the user's,
// a FIFO in a file's place never hangs a call, concurrent adds leave one rule, and no writer
// leaves the account's document roots.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "Tavrin/API/Mime.hpp"
#include "Tavrin/API/Mime/Maps.hpp"
#include "Tavrin/ApacheConf/ModRewrite/Directive.hpp"
#include "Tavrin/Autodie.hpp"
#include "Tavrin/Fileman/Mime.hpp"
#include "Tavrin/Finally.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Mime.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/Transaction/File/Raw.hpp"
#include "Tavrin/Transaction/File/RawReader.hpp"
#include "tests/Tavrin/API/MimeFixture.hpp"
#include "tests/support/Child.hpp"
#include "tests/support/Pipe.hpp"

using namespace Tavrin;
using ::testing::HasSubstr;
using ::testing::Not;
namespace H = Tavrin::HttpUtils::Htaccess;
namespace MR = Tavrin::ApacheConf::ModRewrite;
namespace T = Tavrin::Test;
namespace M = Tavrin::API::Mime;

namespace {

// Runs MIME functions by name through API::execute and judges them by status, error text and the
// exact contents of the .htaccess files. A typical test seeds a root with put(), makes its call,
// compares the text and asks the web server whether it still accepts the file. Checks that could
// hang or must race run in child processes, which report through their exit codes because a failed
// expectation in a child does not reach the parent's results. The fixture class gives each test a
// new account, so no .htaccess text carries over.
std::shared_ptr<Result> call(std::string_view function, const Map& a = {}) {
  return API::execute("Mime", function, a);
}

// Blank lines inside the text are kept, but the final newline adds no empty element: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

// The prefix must start in the first column, so an indented directive is not counted.
std::size_t count_lines(const std::string& text, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& l : lines_of(text)) n += l.starts_with(prefix) ? 1 : 0;
  return n;
}

// What a page function prints.
std::string printed(const std::function<void()>& page_function) {
  auto out = std::make_shared<std::string>();
  Handle mem = Handle::memory(out);
  Handle* previous = Autodie::select_output(&mem);
  // Also runs when the page function throws. It is declared after mem and so fires before mem goes
  // away; otherwise the selected output would point at a dead handle.
  Finally restore([previous] { Autodie::select_output(previous); });
  page_function();
  return *out;
}

// lstat looks at the name itself and not at a link's target. The tests read -1 as "nothing exists
// here".
time_t mtime_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

class MimeHostile : public ::testing::Test {
 protected:
  T::MimeAccount acct;
  const std::string& main_root() const { return acct.roots[0]; }
  // Every root's file passes the web server's own configuration test.
  void expect_server_accepts_every_root() {
    for (const auto& root : acct.roots)
      EXPECT_EQ(H::get_error_in_current_htaccess(root), std::nullopt) << root;
  }
};

// 1. Nothing of a URL ends its argument of a rewrite line or adds flags.
TEST_F(MimeHostile, UrlsCannotCarryFlagsOntoRewriteLines) {
  acct.put(main_root(), "# mine\n");
  struct Case {
    std::string urls, redirect_url;
  };
  // The first five cases put quotes, brackets or a final backslash into the redirect URL. The last
  // three put them into the referrer list and leave redirect_url empty, so only the list can cause
  // the refusal. A closing quote or bracket could end the argument and open a flag list; a final
  // backslash could escape what follows it.
  const std::vector<Case> refused = {
      {"http://example.com", "\"http://evil.example/\"[L,E=INJECTED:1]"},
      {"http://example.com", "http://evil.example/[E=X:1,T=text/html]"},
      {"http://example.com", "http://evil.example/\"[H=cgi-script]"},
      {"http://example.com", "'http://evil.example/'"},
      {"http://example.com", "http://evil.example/\\"},
      {"http://a.example/\"[OR]", ""},
      {"http://a.example/]", ""},
      {"\"http://a.example/\"", ""},
  };
  for (const auto& c : refused) {
    auto r = call(
        "add_hotlink",
        Map{{"urls", Value(c.urls)}, {"extensions", Value("jpg")}, {"redirect_url", Value(c.redirect_url)}});
    EXPECT_EQ(r->status(), 0) << c.urls << " " << c.redirect_url;
    // The text is checked as well as the status, so a failure for some unrelated reason does not
    // count as a refusal.
    EXPECT_THAT(r->errors_as_string(), HasSubstr("not valid")) << c.redirect_url;
    // The legacy forwarder goes the same way.
    int legacy = 1;
    // legacy starts at 1, so the 0 expected below has to come from the call. printed() keeps any
    // page output away from the test's own.
    printed([&] { legacy = Tavrin::Mime::add_hotlink(c.urls, "jpg", c.redirect_url, "0"); });
    EXPECT_EQ(legacy, 0) << c.redirect_url;
  }
  // One comparison after the loop is enough, since a single accepted case would have left its
  // lines here.
  EXPECT_EQ(acct.htaccess(main_root()), "# mine\n");

  // An accepted URL is the rule's whole substitution, with the writer's flags only.
  const std::string target = "http://example.com/no-hotlinking.png?from=(img)&x=1";
  // Parentheses, "?", "=" and "&" are ordinary URL characters, so a check that is too strict would
  // fail here.
  auto r = call("add_hotlink", Map{{"urls", Value("http://example.com")},
                                   {"extensions", Value("jpg")},
                                   {"redirect_url", Value(target)}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  for (const auto& line : lines_of(acct.htaccess(main_root())))
    if (line.starts_with("RewriteRule")) {
      auto rule = MR::RewriteRule::new_from_string(line);
      // Parsing the line back shows where the server would end the argument, which a plain text
      // search would not.
      EXPECT_EQ(rule.Substitution(), target);
      EXPECT_TRUE(rule.has_flag("R") && rule.has_flag("NC")) << line;
      for (const char* f : {"E", "T", "H", "P", "L"}) EXPECT_FALSE(rule.has_flag(f)) << f << ": " << line;
    }
  // add_hotlink writes to each document root of the account, not just the main one.
  expect_server_accepts_every_root();
}

// 2. Only the web server's own verdict installs a file.
TEST_F(MimeHostile, OnlyTheServersVerdictInstalls) {
  struct Case {
    std::string text;
    bool installed;
  };
  // A passing configuration test prints "Syntax OK", and a failing one quotes the offending
  // pattern or directive. The refused texts therefore carry "Syntax OK" or "RewriteBase" inside a
  // broken line: a verdict reached by searching the output for such words would install them. The
  // unclosed "(" is what makes the patterns fail to compile. The last two cases are valid and show
  // that a real RewriteBase still gets in.
  const std::vector<Case> cases = {
      {"RewriteEngine on\nRewriteRule \"Syntax OK(\" x\n", false},
      {"RewriteEngine on\nRewriteRule RewriteBase( x\n", false},
      {"RewriteEngine on\nRewriteCond %{HTTP_REFERER} !^http://RewriteBase(/.*$ [NC]\nRewriteRule x - [F]\n",
       false},
      {"NoSuchDirective RewriteBase\n", false},
      {"RewriteEngine on\nRewriteBase /shop/\nRewriteRule ^a$ b [L]\n", true},
      {"AddType text/x-a .a\n", true},
  };
  for (const auto& c : cases) {
    acct.put(main_root(), "# before\n");
    auto trans = H::open_htaccess_rw(main_root());
    // This changes only the transaction's text; the file keeps "# before" until the install step.
    trans->text() = c.text;
    // The raw pointer only lends the transaction, which stays owned by trans until the end of this
    // round.
    auto st = H::test_and_install_htaccess(main_root(), trans.get());
    EXPECT_EQ(bool(st), c.installed) << c.text << (st ? std::string() : st.error());
    EXPECT_EQ(acct.htaccess(main_root()), c.installed ? c.text : "# before\n") << c.text;
  }

  // A referrer URL with pattern characters is a literal of its condition.
  acct.put(main_root(), "");
  // The newline separates two URLs. The first has an unclosed "(", which would make the whole file
  // invalid if it were written unescaped.
  auto r = call("add_hotlink", Map{{"urls", Value("http://RewriteBase(\nhttp://a.example/x+y")},
                                   {"extensions", Value("jpg")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  expect_server_accepts_every_root();
  for (const auto& line : lines_of(acct.htaccess(main_root())))
    if (line.find("a.example") != std::string::npos) {
      auto cond = MR::RewriteCond::new_from_string(line);
      // Negated: the allowed referrer fails the pattern, a look-alike does not.
      EXPECT_FALSE(cond.pattern_matches("http://a.example/x+y/page")) << line;
      // Unescaped, "." would match the X of aXexample and "x+" the xx of xxy, so this look-alike
      // would pass for the allowed site and the negated condition would be false.
      EXPECT_TRUE(cond.pattern_matches("http://aXexample/xxy/page")) << line;
    }
  List urls = call("list_hotlinks")->data().as_map().find("urls")->as_list();
  // Listing undoes the escaping and keeps the order in which the URLs were given.
  EXPECT_EQ(urls, (List{Value("http://RewriteBase("), Value("http://a.example/x+y")}));
}

// 3. A removed rule takes all its conditions.
TEST_F(MimeHostile, RemovalTakesEveryConditionOfItsRule) {
  struct Case {
    const char* name;
    Map second;  // the call after the first redirect
    const char* second_function;
  };
  // Both ways of dropping the first redirect are covered: a wider one that takes its place, and a
  // plain delete.
  const std::vector<Case> cases = {
      {"whole-site redirect replaces it",
       Map{{"domain", Value("example.com")},
           {"src", Value("/")},
           {"redirect", Value("http://other.example/")}},
       "add_redirect"},
      {"delete_redirect of its source", Map{{"domain", Value("example.com")}, {"src", Value("/shop")}},
       "delete_redirect"},
  };
  for (const auto& c : cases) {
    acct.put(main_root(), "# mine\n");
    // Source and target differ only in scheme. Without a condition on %{HTTPS} the redirect would
    // match its own target and loop.
    auto r = call("add_redirect", Map{{"domain", Value("example.com")},
                                      {"src", Value("/shop")},
                                      {"redirect", Value("https://example.com/shop")}});
    ASSERT_EQ(r->status(), 1) << r->errors_as_string();
    ASSERT_THAT(acct.htaccess(main_root()), HasSubstr("%{HTTPS}"))
        << "the first rule has its scheme condition";
    r = call(c.second_function, c.second);
    ASSERT_EQ(r->status(), 1) << c.name << ": " << r->errors_as_string();
    const std::string text = acct.htaccess(main_root());
    // A RewriteCond applies to the next RewriteRule in the file. One left behind would attach
    // itself to whatever rule follows, for instance limiting the new whole-site redirect to plain
    // HTTP requests.
    EXPECT_THAT(text, Not(HasSubstr("%{HTTPS}"))) << c.name;
    EXPECT_THAT(text, Not(HasSubstr("well-known"))) << c.name;
    EXPECT_THAT(text, HasSubstr("# mine")) << c.name;
    EXPECT_EQ(H::get_error_in_current_htaccess(main_root()), std::nullopt) << c.name;
  }
  // The whole-site redirect is listed.
  call("add_redirect", Map{{"domain", Value("example.com")},
                           {"src", Value("/")},
                           {"redirect", Value("http://other.example/")}});
  // Added afresh because the last round of the loop ended with a delete.
  auto listed = call("list_redirects");
  ASSERT_EQ(listed->status(), 1) << listed->errors_as_string();
  bool found = false;
  for (const auto& v : listed->data().as_list())
    found = found || (to_text(*v.as_map().find("domain")) == "example.com" &&
                      to_text(*v.as_map().find("destination")) == "http://other.example/");
  EXPECT_TRUE(found) << JSON::Dump(listed->data());
}

// Runs the check in a child; a hang is killed after a generous guard and fails the case.
int finishes(const std::function<bool()>& check) {
  // The pipe carries no data; its closing is the signal. The child holds the last write end, so
  // its exit hangs up the pipe and wakes poll, whatever the outcome of the check.
  T::Pipe done;
  pid_t pid = T::spawn([&] {
    done.r.close();
    bool ok = check();
    return ok ? 0 : 1;
  });
  // Must happen before poll: with our own write end still open the pipe could not hang up, and
  // each check would run into the 30 second limit.
  done.w.close();
  pollfd p{done.r.fd(), POLLIN, 0};
  // poll returns 0 only on timeout. A hang-up is reported even though only POLLIN was asked for.
  if (::poll(&p, 1, 30000) == 0) {
    ::kill(pid, SIGKILL);
    // Reaps the killed child so that it does not stay behind as a zombie.
    T::wait_child(pid);
    return -1;
  }
  return T::wait_child(pid);
}

// 4. A FIFO in a file's place is refused, never waited on.
TEST_F(MimeHostile, FifoInPlaceOfAFileNeverHangs) {
  // A plain open of a FIFO for reading blocks until some process opens it for writing, and here
  // none does.
  const std::string fifo = H::htaccess_path(main_root());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto refused = [](std::string_view function, const Map& a) {
    // Function name and arguments are copied because the check runs later, inside the child. The
    // name is only a view, which is fine for the string literals passed below.
    return [function, a] {
      auto r = call(function, a);
      return r->status() == 0 && r->errors_as_string().find("not a regular file") != std::string::npos;
    };
  };
  struct Case {
    const char* name;
    std::function<bool()> check;
  };
  // The expected outcome differs by function. The writers must fail and name the cause,
  // list_redirects still succeeds, list_mime fails, and list_hotlinks still returns a map.
  const std::vector<Case> cases = {
      {"add_mime", refused("add_mime", Map{{"type", Value("text/x-a")}, {"extension", Value(".a")}})},
      {"add_hotlink",
       refused("add_hotlink", Map{{"urls", Value("http://example.com")}, {"extensions", Value("jpg")}})},
      {"add_redirect", refused("add_redirect", Map{{"domain", Value("example.com")},
                                                   {"src", Value("/a")},
                                                   {"redirect", Value("http://b.example/")}})},
      {"list_redirects", [] { return call("list_redirects")->status() == 1; }},
      {"list_mime",
       [] {
         return call("list_mime", Map{{"type", Value("user")}})->status() == 0;
       }},
      {"list_hotlinks", [] { return call("list_hotlinks")->data().is_map(); }},
      {"the file manager's MIME table",
       [] { return !Tavrin::Fileman::Mime::get_mime_type_map(true).empty() && !M::_user_mime().map; }},
      {"a read-write transaction",
       [fifo] {
         try {
           // The result is dropped: if the open succeeds, control reaches the return false below
           // and the case fails.
           Transaction::File::Raw::open({.path = fifo});
         } catch (const Exceptions::IO::FileOpenError& e) {
           return get_string(e).find("not a regular file") != std::string::npos;
         }
         return false;
       }},
      {"an unlocked reader",
       [fifo] {
         try {
           Transaction::File::RawReader r(fifo);
         } catch (const Exceptions::IO::FileOpenError&) {
           return true;
         }
         return false;
       }},
  };
  // 0 means the check held, 1 that it returned false.
  for (const auto& c : cases) EXPECT_EQ(finishes(c.check), 0) << c.name << " (-1: it hung)";
  struct stat st {};
  // The FIFO must still be there, so no writer may have replaced it with a regular file on the way
  // to its error.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Six processes run the call at once (a barrier pipe starts them together).
void run_together(int n, const std::function<int(int)>& work) {
  // Nothing is written to this pipe. A read returns end of file once the last write end is closed,
  // and every child holds a copy, so none gets past the read until all have been started and have
  // closed theirs.
  T::Pipe barrier;
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i)
    pids.push_back(T::spawn([&, i] {
      barrier.w.close();
      char c;
      // End of file returns 0 and ends the loop; only a read interrupted by a signal is tried
      // again.
      while (::read(barrier.r.fd(), &c, 1) < 0 && errno == EINTR) {
      }
      return work(i);
    }));
  // Releases the children. Waiting for them before this close would block for ever.
  barrier.w.close();
  // Each call must succeed, so a process that loses the race has to wait its turn and not give up.
  for (pid_t p : pids) EXPECT_EQ(T::wait_child(p), 0);
}

// 5. Concurrent adds of one source leave one rule, and nothing else changes.
TEST_F(MimeHostile, ConcurrentAddsLeaveOneRule) {
  const std::string mine = "# mine\nOptions -Indexes\n";
  acct.put(main_root(), mine);
  // The source is the same and the targets run from b0 to b5. Which one wins is left open, so only
  // counts are checked below.
  run_together(6, [](int i) {
    auto r = call("add_redirect", Map{{"domain", Value("example.com")},
                                      {"src", Value("/same")},
                                      {"redirect", Value("http://b" + std::to_string(i) + ".example/")}});
    return r->status() == 1 ? 0 : 1;
  });
  std::string text = acct.htaccess(main_root());
  // The source /same becomes the pattern ^same without its slash, because in an .htaccess file the
  // pattern is matched against the path relative to the folder.
  EXPECT_EQ(count_lines(text, "RewriteRule ^same"), 1u) << text;
  // Two conditions belong to one rule, so six rules, or the leftovers of replaced ones, would show
  // up as a higher count.
  EXPECT_EQ(count_lines(text, "RewriteCond"), 2u) << text;
  EXPECT_TRUE(text.starts_with(mine) || text.find(mine) != std::string::npos) << text;

  // Here the URLs differ as well. A later add replaces the earlier list instead of extending it,
  // so one URL remains of the six.
  run_together(6, [](int i) {
    auto r = call("add_hotlink", Map{{"urls", Value("http://h" + std::to_string(i) + ".example")},
                                     {"extensions", Value("jpg")}});
    return r->status() == 1 ? 0 : 1;
  });
  for (const auto& root : acct.roots) {
    text = acct.htaccess(root);
    // The prefix is that of the hotlink rule, which keeps the ^same redirect in the main root out
    // of the count.
    EXPECT_EQ(count_lines(text, "RewriteRule .*\\.("), 1u) << root << "\n" << text;
    EXPECT_EQ(count_lines(text, "RewriteCond %{HTTP_REFERER}"), 2u) << root << "\n" << text;
  }
  EXPECT_EQ(call("list_hotlinks")->data().as_map().find("urls")->as_list().size(), 1u);
  // The hotlink writers rewrote this file after the redirects did, and must have kept both the
  // redirect and the user's lines.
  EXPECT_THAT(acct.htaccess(main_root()), HasSubstr("RewriteRule ^same"));
  EXPECT_THAT(acct.htaccess(main_root()), HasSubstr(mine));
}

// 6. A remover takes only what its writer writes.
TEST_F(MimeHostile, RemoversLeaveTheUsersOwnRules) {
  struct Case {
    const char* name;
    std::string text;
    const char* function;
    Map a;
  };
  // Resembles a whole-site redirect, with a host condition and a pattern that matches every path,
  // but its target is a local path and it has no R flag.
  const std::string front_controller =
      "RewriteEngine on\nRewriteCond %{HTTP_HOST} ^(www\\.)?example\\.com$\nRewriteCond %{REQUEST_FILENAME} "
      "!-f\nRewriteRule ^(.*)$ /index.php?q=$1 [L,QSA]\n";
  // Each text shares one trait with what the writers produce: the source pattern, the host
  // condition or a referrer condition. A remover that went by that trait alone would delete the
  // user's rule.
  const std::vector<Case> cases = {
      {"internal rewrite of the source",
       "RewriteEngine on\nRewriteCond %{HTTP_HOST} .\nRewriteRule ^foo$ /bar [L]\n", "delete_redirect",
       Map{{"domain", Value("example.com")}, {"src", Value("/foo")}}},
      {"front controller, delete of the whole site", front_controller, "delete_redirect",
       Map{{"domain", Value("example.com")}, {"src", Value("/")}}},
      {"user's referrer rule",
       "RewriteEngine on\nRewriteCond %{HTTP_REFERER} !^$\nRewriteCond %{REQUEST_URI} ^/mine\nRewriteRule "
       "^mine$ "
       "/m [L]\n",
       "delete_hotlink", Map{}},
  };
  for (const auto& c : cases) {
    acct.put(main_root(), c.text);
    auto r = call(c.function, c.a);
    // Finding nothing to remove still counts as success.
    ASSERT_EQ(r->status(), 1) << c.name << ": " << r->errors_as_string();
    EXPECT_EQ(acct.htaccess(main_root()), c.text) << c.name;
  }
  // A whole-site redirect (add_redirect with the default source) keeps the front controller and
  // adds its own rule after it.
  acct.put(main_root(), front_controller);
  auto r =
      call("add_redirect", Map{{"domain", Value("example.com")}, {"redirect", Value("http://b.example/")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  // Compared as a prefix, so the user's block must stay whole and in front of the new rule.
  EXPECT_TRUE(acct.htaccess(main_root()).starts_with(front_controller)) << acct.htaccess(main_root());
  // The writer's own block after a user's condition-less referrer rule: only the block goes.
  acct.put(main_root(), "RewriteEngine on\nRewriteRule ^mine$ /m [L]\n");
  ASSERT_EQ(
      call("add_hotlink", Map{{"urls", Value("http://example.com")}, {"extensions", Value("jpg")}})->status(),
      1);
  ASSERT_EQ(call("delete_hotlink")->status(), 1);
  // Exact equality: the engine line that was there before stays, and no blank line or other trace
  // of the block remains.
  EXPECT_EQ(acct.htaccess(main_root()), "RewriteEngine on\nRewriteRule ^mine$ /m [L]\n");
}

// 7. delete_redirect writes only in the account's document roots.
TEST_F(MimeHostile, DeleteRedirectStaysInTheDocumentRoots) {
  const std::string outside = acct.root.path("/outside");
  T::make_dirs(outside);
  // The link's own path lies inside the home while its target does not, so a check on the spelling
  // of the path alone would let it through.
  ASSERT_EQ(::symlink(outside.c_str(), (acct.home + "/linkout").c_str()), 0);
  // The account's own folders, so that only the root check stands in the way.
  for (const std::string& dir : {acct.home + "/tmp", outside})
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(dir.c_str(), acct.account_uid(), acct.account_uid()), 0);
    }
  // Covers a relative path, an absolute one, one outside the home, and the link both with "~" and
  // in full. The first two name a folder in the home that is no document root.
  for (const std::string& docroot :
       {std::string("tmp"), acct.home + "/tmp", outside, std::string("~/linkout"), acct.home + "/linkout"}) {
    auto r = call("delete_redirect",
                  Map{{"domain", Value("example.com")}, {"src", Value("/a")}, {"docroot", Value(docroot)}});
    EXPECT_EQ(r->status(), 0) << docroot;
  }
  for (const std::string& dir : {acct.home + "/tmp", outside})
    EXPECT_EQ(mtime_of(H::htaccess_path(dir)), -1) << dir << " got an .htaccess file";
  // A root of the account, also given relative to the home.
  acct.put(acct.roots[1], "Redirect 301 /a http://c.example/\n");
  // Here args names the directive by its full arguments, in place of src. "sub" is taken relative
  // to the home and must resolve to roots[1].
  auto r = call("delete_redirect", Map{{"domain", Value("sub.example.com")},
                                       {"args", Value("301 /a http://c.example/")},
                                       {"docroot", Value("sub")}});
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  // The Redirect was the only line, so the file ends up empty.
  EXPECT_EQ(acct.htaccess(acct.roots[1]), "");
}

// 8. The smaller faults of the same files.
TEST_F(MimeHostile, StatusCodesBeyondRangeAreSkipped) {
  // 99999999999 is above 2147483647, the largest 32-bit int, and appears both as a Redirect status
  // and in an R flag. The good line stands last, so a reader that gave up at a bad one would not
  // reach it.
  acct.put(main_root(),
           "Redirect 99999999999 /a http://b.example/\n"
           "RewriteCond %{HTTP_HOST} ^example\\.com$\n"
           "RewriteRule ^x$ http://b.example/ [R=99999999999,L]\n"
           "Redirect 301 /ok http://c.example/\n");
  auto r = call("list_redirects");
  ASSERT_EQ(r->status(), 1) << r->errors_as_string();
  std::vector<std::string> sources;
  for (const auto& v : r->data().as_list()) sources.push_back(to_text(*v.as_map().find("sourceurl")));
  EXPECT_EQ(sources, std::vector<std::string>{"/ok"});
}

TEST_F(MimeHostile, PageFunctionsPrintValuesEscaped) {
  // The markup sits in all three places that the page functions read: the referrer URL, the
  // extension list and the redirect target.
  acct.put(main_root(),
           "RewriteEngine on\n"
           "RewriteCond %{HTTP_REFERER} !^http://a.example/\"><script>/.*$ [NC]\n"
           "RewriteRule .*\\.(jpg|<b>)$ http://x.example/\"><script> [R,NC]\n");
  for (const auto& [name, fn] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"gethotlinkurls", [] { Tavrin::Mime::gethotlinkurls(); }},
           {"gethotlinkrurl", [] { Tavrin::Mime::gethotlinkrurl(); }},
           {"gethotlinkext", [] { Tavrin::Mime::gethotlinkext(); }}}) {
    const std::string out = printed(fn);
    EXPECT_THAT(out, Not(HasSubstr("<"))) << name;
    // Shows that the value was really printed; without this, an empty page would pass the check
    // above.
    EXPECT_THAT(out, HasSubstr("&lt;")) << name;
  }
}

TEST_F(MimeHostile, ReadersCreateOnlyAMissingFileAndNeverThroughALink) {
  const std::string file = H::htaccess_path(main_root());
  acct.put(main_root(), "# mine\n");
  // A fixed time long past, so any write, even of identical content, shows as a newer one.
  struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(file.c_str(), old), 0);
  const std::vector<std::pair<const char*, std::function<void()>>> readers = {
      {"list_hotlinks", [] { call("list_hotlinks"); }},
      {"gethotlinkurls", [] { printed([] { Tavrin::Mime::gethotlinkurls(); }); }},
      {"gethotlinkext", [] { printed([] { Tavrin::Mime::gethotlinkext(); }); }},
      {"gethotlinkrurl", [] { printed([] { Tavrin::Mime::gethotlinkrurl(); }); }},
      {"user_handlers", [] { printed([] { Tavrin::Mime::user_handlers(); }); }},
  };
  for (const auto& [name, fn] : readers) {
    // Set again for each reader, so a failure is charged to the reader named in the message.
    ASSERT_EQ(::utimes(file.c_str(), old), 0);
    fn();
    EXPECT_EQ(mtime_of(file), 1000000000) << name << " touched the file";
  }
  // A dangling link in the file's place: its target is not created.
  const std::string target = acct.home + "/elsewhere";
  ASSERT_EQ(::unlink(file.c_str()), 0);
  // An open that creates missing files follows a dangling link and makes its target, which is what
  // the readers must avoid.
  ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
  for (const auto& [name, fn] : readers) {
    fn();
    // Looks at the target and not at the link, so -1 means that nothing was created there.
    EXPECT_EQ(mtime_of(target), -1) << name << " created the link's target";
    ::unlink(target.c_str());
  }
  // A missing file is created, empty.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  call("list_hotlinks");
  EXPECT_EQ(acct.htaccess(main_root()), "");
  // The comparison above also holds for a missing file, so the time is what proves that the file
  // now exists.
  EXPECT_EQ(mtime_of(file) > 0, true);
}

TEST_F(MimeHostile, SetupRewriteReportsAFolderItCannotCreate) {
  // index.html is a regular file, so no folder can be made below it. The second name has a NUL in
  // the middle; the explicit length of 3 keeps the literal from ending at "x".
  for (const std::string& docroot : {main_root() + "/index.html/sub", std::string("x\0y", 3)}) {
    H::Status st = std::string();
    // The failure has to come back as a status, not as an exception.
    EXPECT_NO_THROW(st = H::setup_rewrite(docroot)) << docroot;
    EXPECT_FALSE(st) << docroot;
  }
}

TEST_F(MimeHostile, RootRunsTheConfigurationTestWithTheAccountsIds) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // Read directly as root, to know which text must not turn up in the error message.
  std::ifstream shadow("/etc/shadow");
  std::string first;
  std::getline(shadow, first);
  ASSERT_FALSE(first.empty());
  auto trans = H::open_htaccess_rw(main_root());
  // The server quotes an unknown directive in its error message. If the test ran as root, that
  // message would carry the start of the first line of this file.
  trans->text() = "Include /etc/shadow\n";
  auto st = H::test_and_install_htaccess(main_root(), trans.get());
  ASSERT_FALSE(st);
  // Takes the first line up to and including its colon; a line that begins "root:" gives just
  // "root:".
  EXPECT_THAT(st.error(), Not(HasSubstr(first.substr(0, first.find(':') + 1))));
  // Shows that the include was attempted and failed on the file's permissions, so the missing text
  // above is no accident.
  EXPECT_THAT(st.error(), HasSubstr("Permission denied"));
}

TEST_F(MimeHostile, AppendedLinesNeverJoinAContinuedLine) {
  struct Case {
    const char* function;
    Map a;
  };
  const std::vector<Case> cases = {
      {"add_mime", Map{{"type", Value("text/x-a")}, {"extension", Value(".a")}}},
      {"add_handler", Map{{"handler", Value("cgi-script")}, {"extension", Value(".cgix")}}},
      {"add_hotlink", Map{{"urls", Value("http://example.com")}, {"extensions", Value("jpg")}}},
      {"add_redirect",
       Map{{"domain", Value("example.com")}, {"src", Value("/a")}, {"redirect", Value("http://b.example/")}}},
  };
  for (const auto& c : cases) {
    // The backslash continues the line. A directive simply appended would be read as "Options
    // -Indexes AddType text/x-a .a", that is, as further arguments of Options.
    acct.put(main_root(), "Options -Indexes \\\n");
    auto r = call(c.function, c.a);
    EXPECT_EQ(r->status(), 1) << c.function << ": " << r->errors_as_string();
    // The server rejects unknown words after Options, so a joined line shows up here even though
    // the call reported success.
    EXPECT_EQ(H::get_error_in_current_htaccess(main_root()), std::nullopt) << c.function << ":\n"
                                                                           << acct.htaccess(main_root());
  }
}

}  // namespace
