/*
 * Pins down how requested paths are kept beneath an account's home, by rewriting text alone in the
 * Fixup functions and by resolving links on a real directory tree in the others. The fixture
 * builds that tree, points the home provider at it and collects log messages, so a test can check
 * both the answer and whether a refusal was reported. Answers fall into three kinds: a path below
 * the real home, a quiet fallback to the home itself, and a refusal given as nullopt or an empty
 * string. safedir remembers its answers, so a test that changes the disk must clear the cache to
 * see the change.
 */
#include "Tavrin/SafeDir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/Detail.hpp"
#include "Tavrin/SafeDir/Fixup.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "tests/support/Fixture.hpp"

namespace SD = Tavrin::SafeDir;
using std::nullopt;
using std::optional;
using std::string;
using namespace std::string_literals;

namespace {

// A failed assertion here leaves only this helper; the calling test carries on without the link.
void symlink_to(const string& target, const string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// An account whose configured home is a link (root/h) to its real home (root/home/u), with a
// folder outside the home holding a secret.
class SafeDirTest : public ::testing::Test {
 protected:
  // The cache outlives a fixture, and every fixture uses uid 1000, so answers from an earlier
  // test's temporary folder are dropped first.
  void SetUp() override {
    SD::clearcache();
    Tavrin::Test::make_dirs(abs + "/docs/sub");
    Tavrin::Test::write_file(abs + "/docs/f", "inside");
    Tavrin::Test::write_file(outside + "/secret", "outside");
    symlink_to("home/u", home);
    symlink_to(abs + "/docs", abs + "/in_link");
    symlink_to("docs/f", abs + "/in_file_link");
    symlink_to(outside, abs + "/out_link");
    symlink_to(outside + "/secret", abs + "/out_file_link");
    // The dangling links differ in how much is absent: for dangle_last just the final name, for
    // dangle_deep its parent folder too, and dangle_out points outside the home as well.
    symlink_to(abs + "/missing", abs + "/dangle_last");
    symlink_to(abs + "/missing/deeper", abs + "/dangle_deep");
    symlink_to("/nonexistent-root-dir/x/y", abs + "/dangle_out");
    symlink_to("loop", abs + "/loop");
  }
  void TearDown() override { SD::clearcache(); }

  // Declared before the sink that writes to it: members are destroyed in reverse order, so the
  // sink is gone before the vector is.
  std::vector<string> log;
  Tavrin::Local<std::function<void(const string&)>> sink{SD::detail::settings.info,
                                                         [this](const string& m) { log.push_back(m); }};
  // The paths below and the home context are built from this folder, so it has to stay declared
  // ahead of them.
  Tavrin::Test::TempDir td;
  string abs = td / "home/u";
  string home = td / "h";
  string outside = td / "outside";
  Tavrin::Local<std::function<SD::Home::Context()>> ctx{SD::Home::settings.provider,
                                                        SD::Home::fixed({home, abs, "1000", nullopt})};
};

TEST(SafeDirWithinHome, Rule) {
  struct Case {
    const char* path;
    const char* home;
    int within;
  };
  // The home itself counts as within, trailing slashes on it are ignored, and a match must end at
  // a component boundary, so /home/u2 is not in /home/u. A home of "/" or "" contains nothing.
  for (auto c :
       {Case{"/home/u", "/home/u", 1}, Case{"/home/u/x", "/home/u", 1}, Case{"/home/u/x", "/home/u///", 1},
        Case{"/home/u2", "/home/u", 0}, Case{"/home", "/home/u", 0}, Case{"/etc", "/", 0}, Case{"/", "/", 0},
        Case{"/x", "", 0}, Case{"/home/u/", "/home/u", 1}}) {
    EXPECT_EQ(SD::_path_is_within_homedir(c.path, c.home), c.within) << c.path << " in " << c.home;
  }
}

TEST(SafeDirFixup, HomedirfixupForcesBelowTheHome) {
  struct Case {
    string dir;
    optional<string> out;
  };
  const string h = "/home/u";
  // Both the configured and the real home are stripped as prefixes, and the rest is put below the
  // real one. Dot-dot components are dropped, not resolved: "a/../b" becomes a/b, not b. Newlines
  // vanish from within a name.
  for (const auto& c : {Case{"", h}, Case{"docs", h + "/docs"}, Case{"/home/u/docs/", h + "/docs"},
                        Case{"/etc/passwd", h + "/etc/passwd"}, Case{"../../etc", h + "/etc"},
                        Case{"a/../b", h + "/a/b"}, Case{"a//./b/", h + "/a/b"}, Case{"a\nb", h + "/ab"},
                        Case{"/cfg/home/x", h + "/x"}, Case{"/home/u2/x", h + "/2/x"}}) {
    EXPECT_EQ(SD::Fixup::homedirfixup(c.dir, "/cfg/home", "/home/u/"), c.out) << c.dir;
  }
}

TEST(SafeDirFixup, RefusesWithoutAHome) {
  // With an empty context there is nothing to fall back on when the arguments hold no usable home;
  // "/" and "//" count as none, since everything would lie below them.
  Tavrin::Local guard(SD::Home::settings.provider, SD::Home::fixed({}));
  for (const char* abshome : {"", "/", "//"}) {
    EXPECT_EQ(SD::Fixup::homedirfixup("/etc/passwd", "", abshome), nullopt) << abshome;
    EXPECT_EQ(SD::Fixup::publichtmldirfixup("x", "", abshome), nullopt) << abshome;
    EXPECT_EQ(SD::Fixup::maildirfixup("x", "", abshome, "u"), nullopt) << abshome;
  }
  // safedir returns a plain string, so its refusal is the empty string where the others give
  // nullopt.
  EXPECT_EQ(SD::safedir("/etc"), "");
  EXPECT_EQ(SD::get_safe_path("/etc/passwd"), nullopt);
  EXPECT_EQ(SD::get_safe_path("passwd"), nullopt);
}

TEST(SafeDirFixup, ContextFallbackAndFalseArguments) {
  Tavrin::Local guard(SD::Home::settings.provider, SD::Home::fixed({"/cfg/u", "/real/u", "", nullopt}));
  // With the homes left out, the context supplies both: /cfg/u is stripped as the configured home
  // and x lands below /real/u.
  EXPECT_EQ(SD::Fixup::homedirfixup("/cfg/u/x"), "/real/u/x");
  EXPECT_EQ(SD::Fixup::homedirfixup("x", "0", "0"), "/real/u/x");  // "0" is false: falls back
}

TEST(SafeDirFixup, MailAndPublicFolders) {
  const string h = "/home/u";
  struct Case {
    string dir;
    string account;
    string out;
  };
  // An account without "@" uses the mail folder directly. Otherwise the parts become domain/user:
  // "bob/x@Ex/AMPLE.com@z" loses its slashes and everything from the second "@", and the domain is
  // lowercased, giving example.com/bobx. A prefix already present is not doubled.
  for (const auto& c :
       {Case{"inbox", "", h + "/mail/inbox"}, Case{"mail/inbox", "u", h + "/mail/inbox"},
        Case{"/home/u/mail/.Sent/", "", h + "/mail/.Sent"}, Case{"../../x", "", h + "/mail/x"},
        Case{"cur", "bob/x@Ex/AMPLE.com@z", h + "/mail/example.com/bobx/cur"},
        Case{"/home/u/mail/example.com/bob/cur", "bob@example.com", h + "/mail/example.com/bob/cur"}}) {
    EXPECT_EQ(SD::Fixup::maildirfixup(c.dir, "/cfg/u", h, c.account), c.out) << c.dir << " " << c.account;
  }
  for (const auto& [dir, out] :
       std::vector<std::pair<string, string>>{{"x", h + "/public_html/x"},
                                              {"public_html/x/", h + "/public_html/x"},
                                              {"/home/u/public_html/a", h + "/public_html/a"},
                                              {"/cfg/u/public_html", h + "/public_html"},
                                              {"a/../b\n", h + "/public_html/a/b"},
                                              {"/etc", h + "/public_html/etc"}}) {
    EXPECT_EQ(SD::Fixup::publichtmldirfixup(dir, "/cfg/u", h), out) << dir;
  }
}

TEST_F(SafeDirTest, SafeAbsPathAndLinkTest) {
  struct Case {
    string path;
    string out;
  };
  // The last name may be missing but its parent must be an existing directory, so home/missing
  // resolves and home/missing/x does not. The s suffix keeps the NUL in the literal; without it
  // the path would end at "/do" and merely name a missing entry.
  for (const auto& c :
       {Case{abs + "/docs", abs + "/docs"}, Case{home + "/docs/", abs + "/docs"},
        Case{home + "/missing", abs + "/missing"}, Case{home + "/missing/x", ""}, Case{abs + "/docs/f/x", ""},
        Case{abs + "/in_link/../in_file_link", abs + "/docs/f"}, Case{abs + "/dangle_last", abs + "/missing"},
        Case{abs + "/loop", ""}, Case{abs + "/do\0cs"s, ""}, Case{"", ""}}) {
    EXPECT_EQ(SD::safe_abs_path(c.path), c.out) << c.path;
  }
  // A relative path is taken from the working directory, which the whole process shares, so it is
  // saved here and restored before the temporary folder goes away.
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(abs.c_str()), 0);
  EXPECT_EQ(SD::safe_abs_path("in_link/sub"), abs + "/docs/sub");
  EXPECT_EQ(::chdir(cwd), 0);
  ::free(cwd);

  EXPECT_EQ(SD::test_path_for_links(abs + "/docs/sub"), 0);
  // The configured home is itself a link, so a path through it reports one even though docs is a
  // real folder.
  EXPECT_EQ(SD::test_path_for_links(home + "/docs"), 1);
  EXPECT_EQ(SD::test_path_for_links(abs + "/in_link/sub"), 1);
  EXPECT_EQ(SD::test_path_for_links(abs + "/missing/in_link"), 0);
  EXPECT_EQ(SD::test_path_for_links((abs + "/in_link").substr(1)), 1);  // relative: taken from the root
}

TEST_F(SafeDirTest, LexicalRealpath) {
  // Missing folders do not stop the walk: dangle_deep expands to missing/deeper, ".." takes off
  // deeper, and x is appended.
  EXPECT_EQ(SD::_lexical_realpath(abs + "/dangle_deep/../x"), abs + "/missing/x");
  EXPECT_EQ(SD::_lexical_realpath("//a/./b/../c"), "/a/c");
  EXPECT_EQ(SD::_lexical_realpath("/.."), "/");
  EXPECT_EQ(SD::_lexical_realpath(abs + "/in_file_link"), abs + "/docs/f");
  EXPECT_EQ(SD::_lexical_realpath(abs + "/loop"), nullopt);
  EXPECT_EQ(SD::_lexical_realpath(abs + "/x\0y"s), nullopt);
  // A chain of links l1 -> l2 -> ... -> lN -> docs.
  auto chain = [&](int n) {
    string dir = td / ("chain" + std::to_string(n));
    Tavrin::Test::make_dirs(dir);
    symlink_to(abs + "/docs", dir + "/l" + std::to_string(n));
    // Each target is a bare name, resolved in the link's own folder; chain(n) therefore makes n
    // links to follow in a row.
    for (int i = n - 1; i >= 1; --i) symlink_to("l" + std::to_string(i + 1), dir + "/l" + std::to_string(i));
    return dir + "/l1";
  };
  // Forty links are followed and the forty-first is refused, the same limit as Linux path lookup.
  EXPECT_EQ(SD::_lexical_realpath(chain(40) + "/more"), abs + "/docs/more");
  EXPECT_EQ(SD::_lexical_realpath(chain(41)), nullopt);
}

TEST_F(SafeDirTest, SafedirOfRequests) {
  const string reroot = abs + outside;  // where a link to the outside folder is re-rooted
  struct Case {
    optional<string> req;
    string out;
  };
  // Leading and inner ".." are dropped, so docs/../../.. is still docs. A link leading outside has
  // its target placed below the home, as an absolute request is. What cannot be resolved, such as
  // a loop, a NUL or a link whose target lacks its parent folder, falls back to the home.
  for (const auto& c : {Case{nullopt, abs},
                        Case{"", abs},
                        Case{home, abs},
                        Case{abs, abs},
                        Case{"docs", abs + "/docs"},
                        Case{"docs/", abs + "/docs"},
                        Case{"//docs//sub/", abs + "/docs/sub"},
                        Case{"../../docs", abs + "/docs"},
                        Case{"docs/../../..", abs + "/docs"},
                        Case{"/etc", abs + "/etc"},
                        Case{home + "/docs/sub", abs + "/docs/sub"},
                        Case{"in_link", abs + "/docs"},
                        Case{"in_link/sub", abs + "/docs/sub"},
                        Case{"out_link", reroot},
                        Case{"dangle_last", abs + "/missing"},
                        Case{"dangle_deep", abs},
                        Case{"loop", abs},
                        Case{"do\r\ncs", abs + "/docs"},
                        Case{"docs\0/../../../etc"s, abs},
                        Case{outside, reroot}}) {
    EXPECT_EQ(SD::safedir(c.req), c.out) << c.req.value_or("(undef)");
  }
  EXPECT_TRUE(log.empty());  // safedir degrades quietly

  // A re-rooted path that crosses a link is refused to the home itself.
  SD::clearcache();
  // The first component of the outside path, for example tmp, becomes a link inside the home, so
  // the re-rooted path now crosses it. The cache had to be cleared because the table already asked
  // for out_link.
  string first = SD::detail::components(outside).front();
  symlink_to("docs", abs + "/" + first);
  EXPECT_EQ(SD::safedir("out_link"), abs);
}

TEST_F(SafeDirTest, SafedirMemoPerUserUntilCleared) {
  symlink_to("docs", abs + "/moving");
  EXPECT_EQ(SD::safedir("moving"), abs + "/docs");
  // Replacing the link with a real folder changes the right answer from docs to moving, which
  // exposes whether a later reply came from the memo.
  ASSERT_EQ(::unlink((abs + "/moving").c_str()), 0);
  Tavrin::Test::make_dirs(abs + "/moving");
  EXPECT_EQ(SD::safedir("moving"), abs + "/docs");  // the memo does not look at the disk
  {
    // The home stays the same and only the uid differs, so the fresh answer shows that the uid is
    // part of the key.
    Tavrin::Local other(SD::Home::settings.provider, SD::Home::fixed({home, abs, "1001", nullopt}));
    EXPECT_EQ(SD::safedir("moving"), abs + "/moving");  // another user has its own memo
  }
  EXPECT_EQ(SD::safedir("moving/"), abs + "/moving");  // the key is the exact request
  SD::clearcache();
  EXPECT_EQ(SD::safedir("moving"), abs + "/moving");
}

TEST_F(SafeDirTest, SafeLeafPath) {
  struct Case {
    optional<string> leaf;
    optional<string> out;
    int logged;
  };
  const string d = abs + "/docs";
  // A leaf must be one plain name. Only an exact "." or ".." is refused, so "..foo" passes, and a
  // name that does not exist yet is accepted. Each refusal logs exactly one message.
  for (const auto& c : {Case{nullopt, nullopt, 1}, Case{".", nullopt, 1}, Case{"..", nullopt, 1},
                        Case{"a/b", nullopt, 1}, Case{"/", nullopt, 1}, Case{"a\0b"s, nullopt, 1},
                        Case{"..foo", d + "/..foo", 0}, Case{"f", d + "/f", 0}, Case{"new", d + "/new", 0}}) {
    log.clear();
    EXPECT_EQ(SD::get_safe_leaf_path(d, c.leaf), c.out) << c.leaf.value_or("(undef)");
    EXPECT_EQ(static_cast<int>(log.size()), c.logged) << c.leaf.value_or("(undef)");
  }
  log.clear();
  SD::get_safe_leaf_path(d, nullopt);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("(undef)"), string::npos);
  EXPECT_NE(log[0].find(d), string::npos);

  // Links are judged by where they lead: inside the home gives the target, outside is refused even
  // when the target does not exist. dangle_deep, whose target has no parent folder, comes back
  // under its own name with nothing logged.
  for (const auto& c :
       {Case{"in_file_link", d + "/f", 0}, Case{"in_link", d, 0}, Case{"dangle_last", abs + "/missing", 0},
        Case{"dangle_deep", abs + "/dangle_deep", 0}, Case{"out_link", nullopt, 1},
        Case{"out_file_link", nullopt, 1}, Case{"dangle_out", nullopt, 1}, Case{"loop", nullopt, 1}}) {
    log.clear();
    EXPECT_EQ(SD::get_safe_leaf_path(abs, c.leaf), c.out) << *c.leaf;
    EXPECT_EQ(static_cast<int>(log.size()), c.logged) << *c.leaf;
  }
}

TEST_F(SafeDirTest, SafePathOfRequests) {
  struct Case {
    optional<string> path;
    optional<string> out;
  };
  const string d = abs + "/docs";
  // Unlike safedir, missing folders are kept, so gone1/gone2/leaf is accepted and dangle_deep is
  // expanded to its absent target. Dots are dropped ahead of the leaf but refused as the leaf:
  // ../../docs/f works, docs/.. does not. An absent path means the home, whereas
  // get_safe_leaf_path refuses an absent leaf.
  for (const auto& c : {Case{nullopt, abs},
                        Case{"", abs},
                        Case{"/", abs},
                        Case{"///", abs},
                        Case{home + "//", abs},
                        Case{abs + "/", abs},
                        Case{"docs/f", d + "/f"},
                        Case{"f", abs + "/f"},
                        Case{"/docs/f/", d + "/f"},
                        Case{"../../docs/f", d + "/f"},
                        Case{"/etc/passwd", abs + "/etc/passwd"},
                        Case{home + "/docs/f", d + "/f"},
                        Case{"in_link/f", d + "/f"},
                        Case{"gone1/gone2/leaf", abs + "/gone1/gone2/leaf"},
                        Case{"dangle_deep/x/leaf", abs + "/missing/deeper/x/leaf"},
                        Case{"out_link/secret", nullopt},
                        Case{"out_file_link", nullopt},
                        Case{"docs/.", nullopt},
                        Case{"docs/..", nullopt},
                        Case{"do\0cs/f"s, nullopt},
                        Case{"docs/f\0x"s, nullopt}}) {
    EXPECT_EQ(SD::get_safe_path(c.path), c.out) << c.path.value_or("(undef)");
  }
  // The refusals in the table logged too, so the count starts afresh; the message must name the
  // resolved target outside the home.
  log.clear();
  EXPECT_EQ(SD::get_safe_path("out_link/secret"), nullopt);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(outside), string::npos);
}

}  // namespace

namespace {

// Runs without the fixture, whose sink would catch the messages before they reached the log file.
TEST(SafeDirLog, RefusalsReachTheErrorLog) {
  Tavrin::Test::TempDir td;
  Tavrin::Local file(Tavrin::Logger::settings.STD_LOG_FILE, std::optional<string>(td / "error_log"));
  Tavrin::reset_process_state();
  EXPECT_EQ(SD::get_safe_leaf_path(td.path(), ".."), nullopt);
  SD::_log_symlink_escape("/elsewhere/target");
  Tavrin::reset_process_state();
  string log = Tavrin::Test::read_file(td / "error_log");
  EXPECT_NE(log.find("info"), string::npos) << log;
  // Matches the folder's closing quotation mark, the colon and the refused leaf together, so
  // rewording that message breaks this check.
  EXPECT_NE(log.find(td.path() + "”: .."), string::npos) << log;
  EXPECT_NE(log.find("/elsewhere/target"), string::npos) << log;
}

}  // namespace
