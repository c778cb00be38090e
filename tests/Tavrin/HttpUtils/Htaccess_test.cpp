// Redirects in .htaccess files, and installing a changed file only after the installed web
// server has accepted a test copy of it.
#include "Tavrin/HttpUtils/Htaccess.hpp"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tavrin/ApacheConf/ModRewrite/Directive.hpp"
#include "Tavrin/App.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/HttpUtils/Version.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Tavrin.hpp"
#include "tests/support/Fixture.hpp"

using namespace Tavrin;
using ::testing::HasSubstr;
using ::testing::Not;
namespace H = Tavrin::HttpUtils::Htaccess;
namespace MR = Tavrin::ApacheConf::ModRewrite;
namespace T = Tavrin::Test;

namespace {

// (1, message) or (0, error text), so that one check reads both outcomes.
std::pair<int, std::string> pair_of(const H::Status& st) {
  if (st) return {1, st.value()};
  return {0, st.error()};
}

class Htaccess : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    H::clear_rewrite_cache();
    root.write("/etc/tavrin/httpdpaths.cfg",
               "bin_httpd=/usr/sbin/apache2\ndir_modules=/usr/lib/apache2/modules\n");
    docroot = root.path("/home/u/public_html");
    T::write_file(docroot + "/index.html", "x");
  }
  // The version output of the installed server, without the command cache.
  Local<decltype(HttpUtils::Version::settings.run_version)> version{
      HttpUtils::Version::settings.run_version, [](const std::string&, const std::string&) {
        return std::optional<std::string>("Server version: Apache/2.4.62 (Debian)\n");
      }};
  void TearDown() override {
    H::clear_rewrite_cache();
    reset_process_state();
  }
  void put(const std::string& text) { T::write_file(H::htaccess_path(docroot), text); }
  std::string file() { return T::read_file(H::htaccess_path(docroot)); }
  // Names in the document root other than the page and the .htaccess file (test copies left behind).
  std::vector<std::string> strays() {
    std::vector<std::string> out;
    DIR* d = ::opendir(docroot.c_str());
    while (auto* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n != "index.html" && n != ".htaccess") out.push_back(n);
    }
    ::closedir(d);
    return out;
  }
  T::FixtureRoot root;
  std::string docroot;
};

TEST_F(Htaccess, RedirectTypeWords) {
  for (auto [in, out] :
       std::vector<std::pair<std::string, std::string_view>>{{"301", H::TYPE_PERMANENT},
                                                             {"Permanent", H::TYPE_PERMANENT},
                                                             {"PERM", H::TYPE_PERMANENT},
                                                             {"302", H::TYPE_TEMPORARY},
                                                             {"temp", H::TYPE_TEMPORARY},
                                                             {"", H::TYPE_TEMPORARY}})
    EXPECT_EQ(H::redirect_type(in), out) << in;
}

TEST_F(Htaccess, ReadsRedirectLinesAndHostRules) {
  put("Redirect 302 /old http://a.example/new\n"
      "Redirect seeother /x http://a.example/y\n"
      "RedirectMatch permanent ^/m/(.*)$ http://b.example/$1\n"
      "RewriteEngine on\n"
      "RewriteCond %{HTTP_HOST} ^proxied\\.example$\n"
      "RewriteRule ^(.*)$ http://127.0.0.1/$1 [P,QSA,L]\n"
      "RewriteCond %{HTTP_HOST} ^example\\.com$ [OR]\n"
      "RewriteCond %{HTTP_HOST} ^www\\.example\\.com$\n"
      "RewriteRule ^shop/?(.*)$ \"https\\:\\/\\/store\\.example\\/$1\" [R=302,L]\n");
  auto r = H::getredirects(docroot);
  ASSERT_EQ(r.size(), 4u);

  // A numeric first argument makes the kind the permanent word whatever the number says.
  EXPECT_EQ(r[0].kind, "redirect");
  EXPECT_EQ(r[0].statuscode, 302);
  EXPECT_EQ(r[0].type, H::TYPE_PERMANENT);
  EXPECT_EQ(r[0].sourceurl, "/old");
  EXPECT_EQ(r[0].targeturl, "http://a.example/new");
  EXPECT_EQ(r[0].domain, H::ANY_DOMAIN);
  EXPECT_EQ(r[0].arguments, "302 /old http://a.example/new");

  EXPECT_EQ(r[1].statuscode, 302);
  EXPECT_EQ(r[1].type, H::TYPE_TEMPORARY);

  // The suffix is the directive's own spelling.
  EXPECT_EQ(r[2].kind, "redirectMatch");
  EXPECT_EQ(r[2].statuscode, 301);
  EXPECT_EQ(r[2].sourceurl, "/m/(.*)");
  EXPECT_EQ(r[2].targeturl, "http://b.example/");
  EXPECT_EQ(r[2].wildcard, 1);

  // The proxy rule is not a redirect; the host-conditioned rule is.
  EXPECT_EQ(r[3].kind, "rewrite");
  EXPECT_EQ(r[3].domain, "example.com");
  EXPECT_EQ(r[3].matchwww, 1);
  EXPECT_EQ(r[3].sourceurl, "/shop");
  EXPECT_EQ(r[3].targeturl, "https://store.example/");
  EXPECT_EQ(r[3].wildcard, 1);
  EXPECT_EQ(r[3].statuscode, 302);
  EXPECT_EQ(r[3].opts, "L");
  EXPECT_EQ(r[3].type, H::TYPE_TEMPORARY);

  // A missing file is no redirect and no error.
  EXPECT_TRUE(H::getredirects(root.path("/nowhere")).empty());
}

TEST_F(Htaccess, SetupRedirectionRoundTripsAndReplacesTheDomainsRule) {
  auto [ok, msg] = pair_of(H::setupredirection(
      {.docroot = docroot, .domain = "example.com", .redirecturl = "https://first.example/"}));
  ASSERT_EQ(ok, 1) << msg;
  EXPECT_EQ(msg, H::INSTALL_OK);
  EXPECT_THAT(file(), HasSubstr("RewriteRule ^.*$ \"https\\:\\/\\/first\\.example\\/\" [R=301,L]"));

  // A second whole-site redirect replaces the first one's rule group.
  std::tie(ok, msg) = pair_of(H::setupredirection({.docroot = docroot,
                                                   .domain = "example.com",
                                                   .redirecturl = "https://second.example/",
                                                   .code = "302"}));
  ASSERT_EQ(ok, 1) << msg;
  EXPECT_THAT(file(), Not(HasSubstr("first.example")));
  auto r = H::getredirects(docroot);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].domain, "example.com");
  EXPECT_EQ(r[0].sourceurl, "/");
  EXPECT_EQ(r[0].targeturl, "https://second.example/");
  EXPECT_EQ(r[0].statuscode, 302);
  EXPECT_EQ(r[0].wildcard, 0);

  auto info = H::getrewriteinfo(docroot, "example.com");
  EXPECT_EQ(info.status, "https://second.example/");
  EXPECT_EQ(info.redirected, 1);
  EXPECT_EQ(H::rewrite_cache_changed, 1);
  EXPECT_EQ(H::getrewriteinfo(docroot, "other.example").status, H::STATUS_NOT_REDIRECTED);

  // A path redirect with a capture, for the www host only, reads back with its wildcard.
  std::tie(ok, msg) = pair_of(H::setupredirection({.docroot = docroot,
                                                   .domain = "example.com",
                                                   .redirecturl = "http://b.example/shop/",
                                                   .matchurl = "/old shop/(.*)$",
                                                   .rdwww = 2}));
  ASSERT_EQ(ok, 1) << msg;
  r = H::getredirects(docroot);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].sourceurl, "/old shop/");
  EXPECT_EQ(r[1].wildcard, 1);
  EXPECT_EQ(r[1].matchwww, 1);
  EXPECT_THAT(strays(), ::testing::IsEmpty());
}

TEST_F(Htaccess, SetupRedirectionRefusesIncompleteInput) {
  EXPECT_THROW(H::setupredirection({.docroot = "", .domain = "a.example", .redirecturl = "http://x/"}),
               Exception);
  EXPECT_THROW(H::setupredirection({.docroot = docroot, .domain = "", .redirecturl = "http://x/"}),
               Exception);
  EXPECT_THROW(H::setupredirection({.docroot = docroot, .domain = "a.example", .redirecturl = ""}),
               Exception);
  EXPECT_THROW(H::setupredirection({.docroot = docroot, .domain = "a.example", .redirecturl = "/relative"}),
               Exception);
  EXPECT_THROW(H::setupredirection({.docroot = docroot, .domain = "a.example", .redirecturl = "mailto:x@y"}),
               Exception);
}

TEST_F(Htaccess, ForeignOwnedRootIsRefusedForWriting) {
  Local<std::function<uid_t()>> other(seams.geteuid, [] { return uid_t{4242}; });
  EXPECT_THROW(H::open_htaccess_rw(docroot), Exception);
  auto [ok, msg] = pair_of(
      H::setupredirection({.docroot = docroot, .domain = "a.example", .redirecturl = "http://x.example/"}));
  EXPECT_EQ(ok, 0);
  EXPECT_THAT(msg, HasSubstr("4242"));
  // Reading needs no ownership.
  EXPECT_NO_THROW(H::open_htaccess_ro(docroot));
}

TEST_F(Htaccess, DisableRedirectionRemovesTheDomainsGroupOnly) {
  put("RewriteEngine on\n"
      "RewriteCond %{HTTP_HOST} ^www\\.example\\.com$\n"
      "RewriteRule ^old/?$ \"http\\:\\/\\/new\\.example\\/\" [R=301,L]\n"
      "RewriteCond %{HTTP_HOST} ^other\\.example$\n"
      "RewriteRule ^old/?$ \"http\\:\\/\\/new\\.example\\/\" [R=301,L]\n");
  auto [ok, msg] = pair_of(H::disableredirection(docroot, "example.com", "/old"));
  ASSERT_EQ(ok, 1) << msg;
  EXPECT_EQ(file(),
            "RewriteEngine on\n"
            "RewriteCond %{HTTP_HOST} ^other\\.example$\n"
            "RewriteRule ^old/?$ \"http\\:\\/\\/new\\.example\\/\" [R=301,L]\n");

  // Once no rule is left, the engine line goes too.
  std::tie(ok, msg) = pair_of(H::disableredirection(docroot, "other.example", "/old", "http://new.example/"));
  ASSERT_EQ(ok, 1) << msg;
  EXPECT_EQ(file(), "");
}

TEST_F(Htaccess, SetupRewriteAddsMissingLinesOnce) {
  auto [ok, msg] = pair_of(H::setup_rewrite(docroot));
  ASSERT_EQ(ok, 1) << msg;
  std::string once = file();
  EXPECT_THAT(once, HasSubstr("RewriteEngine on\n"));
  EXPECT_THAT(once, HasSubstr("RewriteOptions inherit\n"));
  std::tie(ok, msg) = pair_of(H::setup_rewrite(docroot));
  ASSERT_EQ(ok, 1) << msg;
  EXPECT_EQ(file(), once);
}

TEST_F(Htaccess, RejectedTextLeavesTheFileAndNoTestCopy) {
  put("AddType text/x-old .old\n");
  auto trans = H::open_htaccess_rw(docroot);
  trans->text() = "AddTipe text/x-new .new\n";
  auto [ok, msg] = pair_of(H::test_and_install_htaccess(docroot, trans.get()));
  EXPECT_EQ(ok, 0);
  EXPECT_THAT(msg, HasSubstr("AddTipe"));
  EXPECT_EQ(file(), "AddType text/x-old .old\n");
  EXPECT_THAT(strays(), ::testing::IsEmpty());
  EXPECT_THAT(H::get_error_in_current_htaccess(docroot), ::testing::Eq(std::nullopt));
}

TEST_F(Htaccess, InstalledTextKeepsLeftOutLinesAndSqueezesBlankRuns) {
  // The server here knows no php or authentication directives: they pass only because the
  // test copy leaves them out, while the saved file keeps them.
  auto trans = H::open_htaccess_rw(docroot);
  trans->text() =
      "php_value upload_max_filesize 10M\n\n\n\nAuthType Basic\nRequire valid-user\nAddType text/x-a .a\n";
  auto [ok, msg] = pair_of(H::test_and_install_htaccess(docroot, trans.get()));
  ASSERT_EQ(ok, 1) << msg;
  EXPECT_EQ(file(),
            "php_value upload_max_filesize 10M\n\nAuthType Basic\nRequire valid-user\nAddType text/x-a .a\n");
  EXPECT_THAT(strays(), ::testing::IsEmpty());
}

TEST_F(Htaccess, WrapperLeavesOwnSectionsOutsideAndClosesOpenModules) {
  std::string open = "<Directory ~ \"^\\/d\">\n";
  EXPECT_EQ(H::_wrap_lines_not_already_inside_directory_block_with_directory_block(
                "A\n<Directory /x>\nB\n</Directory>\nC\n", "/d"),
            open + "A\n\n</Directory>\n<Directory /x>\nB\n</Directory>\n" + open + "C\n\n</Directory>\n");
  EXPECT_EQ(
      H::_wrap_lines_not_already_inside_directory_block_with_directory_block("<IfModule mod_x.c>\nA\n", "/d"),
      open + "<IfModule mod_x.c>\nA\n\n</IfModule>\n\n</Directory>\n");
}

TEST(ModRewriteDirective, ParsesConditionsAndRules) {
  auto c = MR::RewriteCond::new_from_string("RewriteCond %{HTTP_HOST} ^www\\.example\\.com$ [NC,OR]");
  EXPECT_EQ(c.TestString(), "%{HTTP_HOST}");
  EXPECT_EQ(c.CondPattern(), "^www\\.example\\.com$");
  EXPECT_TRUE(c.pattern_matches("WWW.Example.com"));
  EXPECT_FALSE(c.pattern_matches("example.com"));
  EXPECT_TRUE(MR::RewriteCond::new_from_string("RewriteCond %{HTTPS} !on").pattern_matches("off"));

  auto r = MR::RewriteRule::new_from_string("RewriteRule ^a\\ b$ \"http://x/\\\"q\" [P,QSA,L]");
  EXPECT_EQ(r.Pattern(), "^a b$");
  EXPECT_EQ(r.Substitution(), "http://x/\"q");
  EXPECT_TRUE(r.has_flag("qsa"));
  EXPECT_FALSE(r.has_flag("R"));

  for (const char* bad :
       {"RewriteCond %{HTTP_HOST}", "RewriteRule \"^a", "RewriteEngine on", "RewriteRule a b c d"})
    EXPECT_THROW(MR::RewriteRule::new_from_string(bad), Exception) << bad;
}

// What the condition parser reads back from an exclusion line.
std::string read_back(const std::string& text) {
  auto args = MR::split_arguments("%{REQUEST_URI} !" + MR::Utils::escape_for_stringify(text));
  EXPECT_EQ(args.size(), 2u) << text;
  return args.size() == 2 ? args[1].substr(1) : std::string();
}

TEST(ModRewriteDirective, EscapedTextStaysOneArgument) {
  // These read back unchanged.
  for (std::string t : {"plain", "a\tb", "a\\b", "^/\\.x$", "a b", "'quoted'", "\"dq\"", "x\\\\ y", "!neg"})
    EXPECT_EQ(read_back(t), t) << t;
  // These read back as a pattern that matches the same: a hexadecimal escape, or a backslash
  // that keeps a leading character from making the condition a file test or a comparison.
  struct Case {
    std::string text, back;
  };
  for (const auto& c : std::vector<Case>{{"a\nb", "a\\x0ab"},
                                         {"a\rb", "a\\x0db"},
                                         {std::string("a\0b", 3), "a\\x00b"},
                                         {"trail ", "trail\\x20"},
                                         {"end\\", "end\\x5c"},
                                         {"q\\\"", "q\\x22"},
                                         {"-d", "\\-d"},
                                         {"<z", "\\<z"}})
    EXPECT_EQ(read_back(c.text), c.back) << c.text;
}

}  // namespace

namespace {

TEST_F(Htaccess, ProtectedDirectivesRoundTrip) {
  put("AddType text/x-a .a\nAuthType Digest\nAuthName old\nRequire valid-user\n");
  auto got = H::get_protected_directives(docroot);
  EXPECT_EQ(got.auth_type, "Digest");
  EXPECT_EQ(got.auth_name, "old");
  EXPECT_EQ(got.protected_, 1);

  // The old directives give way to one marked section; a quote in the name survives.
  auto set = H::set_protected_directives(
      docroot, {.auth_name = "Members \"only\"", .passwd_file = "/home/u/.htpasswds/p", .protected_ = 1});
  EXPECT_EQ(set.auth_type, "Basic");
  std::string text = file();
  EXPECT_THAT(text, HasSubstr("AddType text/x-a .a\n"));
  EXPECT_THAT(text, Not(HasSubstr("Digest")));
  EXPECT_THAT(text, HasSubstr("AuthName \"Members \\\"only\\\"\"\n"));
  got = H::get_protected_directives(docroot);
  EXPECT_EQ(got.auth_type, "Basic");
  EXPECT_EQ(got.auth_name, "Members \"only\"");
  EXPECT_EQ(got.passwd_file, "/home/u/.htpasswds/p");
  EXPECT_EQ(got.protected_, 1);

  auto upd = H::update_protected_directives(docroot, {.auth_name = "Staff"});
  EXPECT_EQ(upd.protected_, 1);
  EXPECT_EQ(H::get_protected_directives(docroot).auth_name, "Staff");
  EXPECT_EQ(H::get_protected_directives(docroot).passwd_file, "/home/u/.htpasswds/p");

  // Switching protection off removes the section with its marks, and nothing else.
  H::set_protected_directives(docroot, {.protected_ = 0});
  EXPECT_EQ(file(), "AddType text/x-a .a\n\n");
  EXPECT_EQ(H::get_protected_directives(docroot).protected_, 0);
  EXPECT_EQ(H::get_protected_directives(docroot).auth_type, "None");
}

TEST_F(Htaccess, EscapesInvertEachOther) {
  for (std::string s : {"", "plain", "a\"b", "back\\slash", "\\\"", "end\\"}) {
    EXPECT_EQ(H::_unescape(H::_escape(s)), s) << s;
    EXPECT_EQ(H::_quoted(s), "\"" + H::_escape(s) + "\"");
  }
}

TEST_F(Htaccess, LimitSectionsAreLeftOutOfTheTestCopyOnly) {
  // A bad directive inside a limit section passes the test with the 2.4 server, since the
  // section is not tested, and is saved as written.
  auto trans = H::open_htaccess_rw(docroot);
  std::string text = "<Limit GET>\nBogusDirective x\n</Limit>\nAddType text/x-a .a\n";
  trans->text() = text;
  auto [ok, msg] = pair_of(H::test_and_install_htaccess(docroot, trans.get()));
  ASSERT_EQ(ok, 1) << msg;
  EXPECT_EQ(file(), text);
}

}  // namespace

namespace {

TEST_F(Htaccess, ValidationPathsAreExcludedAndTheWebServerAcceptsThem) {
  auto patterns = H::_get_redirect_exclusions();
  ASSERT_EQ(patterns.size(), 2u);
  for (const auto& p : patterns) {
    EXPECT_TRUE(Regex(p).test(p.find("acme") != std::string::npos ? "/.well-known/acme-challenge/Tok_en-1"
                                                                  : "/.well-known/pki-validation/ABC123.txt"))
        << p;
    EXPECT_FALSE(Regex(p).test("/.well-known/acme-challenge/../x")) << p;
  }
  // With texts that would break a line if written as they are.
  std::vector<std::string> texts = patterns;
  for (std::string t : {"^/a b$", "^/tab\there$", "^/x\ny$", "'q'", "-d", "end\\"}) texts.push_back(t);
  std::vector<std::string> lines{"RewriteEngine on\n"};
  H::_add_missing_dcv_exclusions(texts, lines);
  lines.push_back("RewriteRule ^(.*)$ \"http://b.example/$1\" [R=301,L]\n");
  auto trans = H::open_htaccess_rw(docroot);
  for (const auto& l : lines) trans->text() += l;
  auto [ok, msg] = pair_of(H::test_and_install_htaccess(docroot, trans.get()));
  ASSERT_EQ(ok, 1) << msg;
  // Each condition is one line, and its pattern matches what the text matches.
  std::size_t conds = 0;
  for (const auto& line : Regex("\n").split(file()))
    if (line.starts_with("RewriteCond")) {
      auto c = MR::RewriteCond::new_from_string(line);
      EXPECT_EQ(c.TestString(), "%{REQUEST_URI}");
      ++conds;
    }
  EXPECT_EQ(conds, texts.size());
  EXPECT_THAT(file(), HasSubstr("!^/\\.well-known/acme-challenge/[0-9a-zA-Z_-]+$\n"));
}

TEST_F(Htaccess, OpenHtaccessCreatesTheRootOrRecordsTheFailure) {
  std::string fresh = root.path("/home/u/new_root");
  auto opened = H::_open_htaccess(fresh, H::MODES.at(H::Mode::READWRITE));
  ASSERT_TRUE(opened.rw);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(H::_open_htaccess(fresh, H::MODES.at(H::Mode::READONLY)).ro);

  Local<std::string> context(App::settings.context, std::string("mime"));
  std::string below_file = docroot + "/index.html/sub";
  EXPECT_THROW(H::_open_htaccess(below_file, H::MODES.at(H::Mode::READWRITE)), Exception);
  const Value* err = TNERROR.find("mime");
  ASSERT_TRUE(err);
  EXPECT_THAT(to_text(*err), HasSubstr(below_file + "/.htaccess"));
  EXPECT_THROW(H::_open_htaccess(fresh, "Tavrin::Nothing"), Exception);
}

TEST(HtaccessExclusions, SortedNonEmptyAndEscaped) {
  std::vector<std::string> lines{"kept\n"};
  EXPECT_EQ(H::_add_missing_dcv_exclusions({"^/b", "", "^/a x"}, lines), 1);
  EXPECT_THAT(lines, ::testing::ElementsAre("kept\n", "RewriteCond %{REQUEST_URI} !^/a\\ x\n",
                                            "RewriteCond %{REQUEST_URI} !^/b\n"));
}

}  // namespace
