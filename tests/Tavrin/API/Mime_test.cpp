// The Mime API module through the call frame, on an account with three document roots: what
// each writer puts in the .htaccess files is what the readers give back and what the matching
// remover takes out again; outside text never becomes a second directive or a flag; the
// function table's role, feature and demo rules hold.
#include "Tavrin/API/Mime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tavrin/API/Mime/Maps.hpp"
#include "Tavrin/ApacheConf/Check.hpp"
#include "Tavrin/JSON.hpp"
#include "tests/Tavrin/API/MimeFixture.hpp"

using namespace Tavrin;
using ::testing::HasSubstr;
using ::testing::Not;
namespace H = Tavrin::HttpUtils::Htaccess;
namespace M = Tavrin::API::Mime;

namespace {

Map args(std::initializer_list<std::pair<std::string, Value>> items) {
  return Map(items);
}

// Runs a function the way a caller would, through the frame that checks role, feature and demo
// mode and turns exceptions into errors. Tests that use M:: directly bypass all of that.
std::shared_ptr<Result> call(std::string_view function, const Map& a = {}) {
  return API::execute("Mime", function, a);
}

std::string errors(const Result& r) {
  return r.errors_as_string();
}

// The records of a listing whose field equals the value.
std::vector<Map> records_with(const Result& r, const std::string& field, const std::string& value) {
  // Records are copied out, so the result stays valid when the listing was a temporary, as in
  // records_with(*call(...), ...). Data that is not a list gives no records, and a record without
  // the field is skipped. Values are compared as text, so a number matches its digits.
  std::vector<Map> out;
  if (!r.data().is_list()) return out;
  for (const auto& v : r.data().as_list())
    if (const Value* f = v.as_map().find(field); f && to_text(*f) == value) out.push_back(v.as_map());
  return out;
}

// Each test gets a newly built account, so nothing written to one test's .htaccess files carries
// over to another.
class MimeApi : public ::testing::Test {
 protected:
  Tavrin::Test::MimeAccount acct;
  const std::string& main_root() const { return acct.roots[0]; }
};

TEST_F(MimeApi, TypesAndHandlersRoundTripInEveryRoot) {
  // This call has blanks around both values and the next has none, yet both must produce the same
  // line: the ends are trimmed while the double blank between the extensions is kept. If either
  // were stored untrimmed, the second add would leave two lines.
  auto r = call("add_mime", args({{"type", " text/x-notes "}, {"extension", " .notes  .nts "}}));
  ASSERT_EQ(r->status(), 1) << errors(*r);
  r = call("add_mime", args({{"type", "text/x-notes"}, {"extension", ".notes  .nts"}}));
  ASSERT_EQ(r->status(), 1) << errors(*r);
  for (const auto& root : acct.roots) {
    // Adding the same line twice leaves one.
    EXPECT_EQ(acct.htaccess(root), "AddType text/x-notes .notes  .nts\n") << root;
  }
  auto user = M::_user_mime();
  ASSERT_TRUE(user.map);
  // The reader splits the list and joins it with single blanks, so the double blank in the file
  // does not show here.
  EXPECT_EQ(user.map->at("text/x-notes"), ".notes .nts");
  auto listed = call("list_mime", args({{"type", "user"}}));
  auto rec = records_with(*listed, "type", "text/x-notes");
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(to_text(*rec[0].find("origin")), "user");

  r = call("add_handler", args({{"handler", "cgi-script"}, {"extension", ".cgix .plx "}}));
  ASSERT_EQ(r->status(), 1) << errors(*r);
  auto handlers = M::_user_handlers();
  ASSERT_TRUE(handlers.map);
  EXPECT_EQ(handlers.map->at(".cgix .plx"), "cgi-script");
  EXPECT_EQ(records_with(*call("list_handlers", args({{"type", "user"}})), "handler", "cgi-script").size(),
            1u);

  // The written files pass the web server's configuration test.
  for (const auto& root : acct.roots) EXPECT_EQ(H::get_error_in_current_htaccess(root), std::nullopt) << root;

  ASSERT_EQ(call("delete_mime", args({{"type", "text/x-notes"}}))->status(), 1);
  // The blank now leads, where the add had it trailing. Both are trimmed to ".cgix .plx", the text
  // that identifies the line to remove.
  ASSERT_EQ(call("delete_handler", args({{"extension", " .cgix .plx"}}))->status(), 1);
  // Empty files show that the removers take out exactly what the adders wrote, in every root.
  for (const auto& root : acct.roots) EXPECT_EQ(acct.htaccess(root), "") << root;
  EXPECT_TRUE(records_with(*call("list_mime", args({{"type", "user"}})), "type", "text/x-notes").empty());
}

TEST_F(MimeApi, ListingSelectsByOriginAndFiltersInvalidUserTypes) {
  // Only text/ok passes the type rule: the first line has an @ in the type, and the last has a
  // subtype of 128 characters. The two bad lines stay in the file and are just left out of the
  // listing.
  acct.put(main_root(),
           "AddType a@b/x .q\nAddType text/ok .ok\nAddType text/" + std::string(128, 'a') + " .long\n");
  EXPECT_EQ(call("list_mime")->data().as_list().size(), 0u) << "no selector, no entries";
  auto user = call("list_mime", args({{"type", "user"}}));
  ASSERT_EQ(user->data().as_list().size(), 1u);
  EXPECT_EQ(to_text(*user->data().as_list()[0].as_map().find("type")), "text/ok");
  auto system = call("list_mime", args({{"type", "system"}}));
  EXPECT_EQ(records_with(*system, "type", "application/x-tar").size(), 1u);
  EXPECT_EQ(records_with(*system, "origin", "user").size(), 0u);
}

TEST_F(MimeApi, MimeTypeRule) {
  // Both parts must be present and a first part of "0" is refused. A part may have 127 characters
  // but not 128. The newline at the end has its own case because a pattern ending in $ can match
  // just before a final newline.
  struct Case {
    std::string text;
    bool ok;
  };
  for (const auto& c : std::vector<Case>{{"text/html", true},
                                         {"application/vnd.a+b", true},
                                         {"text/", false},
                                         {"/html", false},
                                         {"0/html", false},
                                         {"text/ht ml", false},
                                         {"text/html\n", false},
                                         {"text/\nhtml", false},
                                         {"a@b/c", false},
                                         {std::string(127, 'a') + "/x", true},
                                         {std::string(128, 'a') + "/x", false}})
    EXPECT_EQ(truthy(M::_is_valid_mime_type(c.text)), c.ok) << c.text;
}

TEST_F(MimeApi, OutsideTextNeverBecomesASecondDirective) {
  // Known content in the main root makes any stray write visible, even one that leaves the old
  // line in place.
  acct.put(main_root(), "# kept\n");
  struct Case {
    const char* function;
    Map a;
  };
  // The values try to leave their place in the directive by a line break, a carriage return, a
  // NUL, a quote, a blank that would start a flag list, or a percent escape that decodes to a
  // control character. The explicit length 5 keeps the NUL in "txt\0x"; built from the plain
  // literal, the string would end at "txt".
  const std::vector<Case> cases = {
      {"add_mime",
       args({{"type", "text/x-a"}, {"extension", "txt\nphp_value auto_prepend_file /etc/passwd"}})},
      {"add_mime", args({{"type", "text/x-a"}, {"extension", "txt\rphp"}})},
      {"add_mime", args({{"type", "text/x-a"}, {"extension", std::string("txt\0x", 5)}})},
      {"add_mime", args({{"type", "text/x-a"}, {"extension", "\"txt\""}})},
      {"add_mime", args({{"type", "text/x@a"}, {"extension", "txt"}})},
      {"add_mime", args({{"type", ""}, {"extension", "txt"}})},
      {"add_handler", args({{"handler", "cgi-script"}, {"extension", ".x\nAddType text/html .jpg"}})},
      {"add_handler", args({{"handler", "cgi\"script"}, {"extension", ".x"}})},
      {"add_handler", args({{"handler", "cgi-script"}, {"extension", ""}})},
      {"add_hotlink", args({{"urls", "http://a.example/ [OR]"}, {"extensions", "jpg"}})},
      {"add_hotlink", args({{"urls", std::string("http://a.example/\x01x")}, {"extensions", "jpg"}})},
      {"add_hotlink",
       args({{"urls", "http://a.example/"}, {"extensions", "jpg"}, {"redirect_url", "http://x/ [P]"}})},
      {"add_hotlink", args({{"urls", "http://a.example/"}, {"extensions", std::string("jpg\x01")}})},
      {"add_redirect",
       args({{"domain", "example.com"}, {"src", "/old\nRewriteRule x"}, {"redirect", "http://b.example/"}})},
      {"add_redirect", args({{"domain", "example.com"},
                             {"src", "/old%0aAddHandler%20cgi-script%20.jpg"},
                             {"redirect", "http://b.example/"}})},
      {"add_redirect",
       args({{"domain", "example.com"}, {"src", "/old"}, {"redirect", "http://b.example/%00x"}})},
  };
  // A refusal must come with a reason: status 0 and at least one error text.
  for (const auto& c : cases) {
    auto r = call(c.function, c.a);
    EXPECT_EQ(r->status(), 0) << c.function << " " << JSON::Dump(Value(c.a));
    EXPECT_FALSE(errors(*r).empty()) << c.function;
  }
  // Checked once after all the cases, since a write by any of them would still show in the files.
  EXPECT_EQ(acct.htaccess(main_root()), "# kept\n");
  for (const auto& root : {acct.roots[1], acct.roots[2]}) EXPECT_EQ(acct.htaccess(root), "") << root;
}

TEST_F(MimeApi, RedirectRoundTripThroughEveryReader) {
  auto r = call("add_redirect", args({{"domain", "sub.example.com"},
                                      {"src", "/old/*"},
                                      {"redirect", "https://new.example/shop"},
                                      {"type", "temp"}}));
  ASSERT_EQ(r->status(), 1) << errors(*r);
  EXPECT_EQ(r->messages_as_string(), H::INSTALL_OK);
  const std::string sub_root = acct.home + "/sub";
  // The host is anchored at both ends and its dots are escaped, so the condition holds for this
  // exact name and not for, say, subXexample.com.
  EXPECT_THAT(acct.htaccess(sub_root), HasSubstr("RewriteCond %{HTTP_HOST} ^sub\\.example\\.com$"));
  EXPECT_EQ(H::get_error_in_current_htaccess(sub_root), std::nullopt);

  auto listed = call("list_redirects");
  ASSERT_EQ(listed->status(), 1) << errors(*listed);
  auto recs = records_with(*listed, "domain", "sub.example.com");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(to_text(*recs[0].find("sourceurl")), "/old");
  EXPECT_EQ(to_text(*recs[0].find("source")), "/old");
  EXPECT_EQ(to_text(*recs[0].find("destination")), "https://new.example/shop");
  EXPECT_EQ(to_text(*recs[0].find("statuscode")), "302");
  EXPECT_EQ(to_text(*recs[0].find("wildcard_text")), "checked");
  EXPECT_EQ(to_text(*recs[0].find("displaydomain")), "sub.example.com");

  auto info = call("get_redirect", args({{"domain", "sub.example.com"}}));
  ASSERT_EQ(info->status(), 1) << errors(*info);
  EXPECT_EQ(to_text(*info->data().as_map().find("url")), "https://new.example/shop");
  EXPECT_EQ(to_text(*info->data().as_map().find("redirection_enabled")), "1");

  // Replacing it leaves one rule; deleting it leaves none.
  r = call("add_redirect",
           args({{"domain", "sub.example.com"}, {"src", "/old/*"}, {"redirect", "https://other.example/"}}));
  ASSERT_EQ(r->status(), 1) << errors(*r);
  // The same domain and source replace the earlier rule, so one record remains and it carries the
  // new destination.
  recs = records_with(*call("list_redirects"), "domain", "sub.example.com");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(to_text(*recs[0].find("destination")), "https://other.example/");
  r = call("delete_redirect", args({{"domain", "sub.example.com"}, {"src", "/old"}}));
  ASSERT_EQ(r->status(), 1) << errors(*r);
  EXPECT_TRUE(records_with(*call("list_redirects"), "domain", "sub.example.com").empty());
  // Looks only for the rule itself; other lines, such as the one turning the engine on, are not
  // judged here.
  EXPECT_THAT(acct.htaccess(sub_root), Not(HasSubstr("RewriteRule")));
}

TEST_F(MimeApi, RedirectOfEveryDomainAndRedirectLines) {
  auto r =
      call("add_redirect", args({{"domain", ""}, {"src", "/gone.html"}, {"redirect", "b.example/here"}}));
  ASSERT_EQ(r->status(), 1) << errors(*r);
  auto recs = records_with(*call("list_redirects"), "domain", ".*");
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(to_text(*recs[0].find("displaydomain")), "ALL");
  EXPECT_EQ(to_text(*recs[0].find("urldomain")), "example.com");
  EXPECT_EQ(to_text(*recs[0].find("destination")), "http://b.example/here");
  // Every root turns the engine on.
  for (const auto& root : acct.roots) EXPECT_THAT(acct.htaccess(root), HasSubstr("RewriteEngine on")) << root;

  // A Redirect line is removed by its arguments.
  acct.put(main_root(), "Redirect 301 /a http://c.example/\nRedirect 301 /b http://c.example/\n");
  r = call("delete_redirect", args({{"domain", "example.com"}, {"args", " 301 /A http://C.example/ "}}));
  ASSERT_EQ(r->status(), 1) << errors(*r);
  EXPECT_EQ(acct.htaccess(main_root()), "Redirect 301 /b http://c.example/\n");
}

TEST_F(MimeApi, RedirectRefusals) {
  // A full URL as the source raises, and the frame turns it into an error.
  auto r = call("add_redirect",
                args({{"domain", "example.com"}, {"src", "http://x/"}, {"redirect", "http://b.example/"}}));
  EXPECT_EQ(r->status(), 0);
  EXPECT_THAT(errors(*r), HasSubstr("not a full URL"));
  // The prefix has 17 characters, so the destination is 257 characters long.
  r = call("add_redirect",
           args({{"domain", "example.com"}, {"redirect", "http://b.example/" + std::string(240, 'a')}}));
  EXPECT_EQ(r->status(), 0);
  EXPECT_THAT(errors(*r), HasSubstr("too long"));
  // A scheme with no host behind it is refused just like an empty destination.
  for (const char* scheme_only : {"", "http://", "https://"}) {
    r = call("add_redirect", args({{"domain", "example.com"}, {"redirect", scheme_only}}));
    EXPECT_EQ(r->status(), 0) << scheme_only;
    EXPECT_THAT(errors(*r), HasSubstr("valid destination")) << scheme_only;
  }
  // A wildcard redirect of a folder into a folder below it on the same domain and scheme loops.
  Tavrin::Test::make_dirs(acct.home + "/public_html/docs/new");
  r = call(
      "add_redirect",
      args({{"domain", "example.com"}, {"src", "/docs/*"}, {"redirect", "http://example.com/docs/new/"}}));
  EXPECT_EQ(r->status(), 0);
  EXPECT_THAT(errors(*r), HasSubstr("without end"));
  // None of the refusals above left anything in the file.
  EXPECT_EQ(acct.htaccess(main_root()), "");

  // Called directly, the validators throw; through the frame the same kind of failure arrives as
  // status 0 with an error text.
  EXPECT_THROW(M::_validate_docroot("example.com", ""), Exception);
  EXPECT_NO_THROW(M::_validate_docroot("example.com", main_root()));
  EXPECT_NO_THROW(M::_validate_domain_ownership("addon.org"));
  EXPECT_THROW(M::_validate_domain_ownership("nobody.example"), Exception);
  // get_redirect needs a domain of the account.
  r = call("get_redirect", args({{"domain", "other.org"}}));
  EXPECT_EQ(r->status(), 0);
  EXPECT_THAT(errors(*r), HasSubstr("does not belong"));
}

TEST_F(MimeApi, RedirectInfoLabels) {
  // The patterns that stand for everything are turned into readable labels, while ordinary values,
  // as in the second call, come back unchanged.
  auto r = call("redirect_info", args({{"url", "(.*)"}, {"domain", ".*"}}));
  EXPECT_EQ(to_text(*r->data().as_map().find("url")), M::LABEL_ALL_URLS);
  EXPECT_EQ(to_text(*r->data().as_map().find("domain")), M::LABEL_ALL_DOMAINS);
  r = call("redirect_info", args({{"url", "/x"}, {"domain", "example.com"}}));
  EXPECT_EQ(to_text(*r->data().as_map().find("url")), "/x");
}

TEST_F(MimeApi, HotlinkRoundTrip) {
  auto r = call("list_hotlinks");
  ASSERT_EQ(r->status(), 1) << errors(*r);
  // A reference into the result held by r, so it is valid only until r is assigned again below.
  // The URL list is copied for its own checks.
  const Map& empty = r->data().as_map();
  EXPECT_EQ(to_text(*empty.find("state")), "disabled");
  EXPECT_EQ(to_text(*empty.find("extensions")), M::DEFAULT_HOTLINK_EXTENSIONS);
  // With nothing installed, the listing suggests URLs: 5 domains, times 2 for www or not, times 2
  // for http and https, makes 20.
  List urls = empty.find("urls")->as_list();
  // Main, parked, sub and addon domains, each with and without www, under both schemes.
  EXPECT_EQ(urls.size(), 5u * 4u);
  EXPECT_NE(std::find(urls.begin(), urls.end(), Value("https://www.addon.org")), urls.end());
  EXPECT_TRUE(std::is_sorted(urls.begin(), urls.end(),
                             [](const Value& a, const Value& b) { return to_text(a) < to_text(b); }));

  acct.put(main_root(), "Options -Indexes\n");
  // URLs may be separated by CRLF or LF; a trailing slash is dropped and a line that is not a URL
  // is left out. Extensions split at commas and blanks with empty pieces ignored, so " ,jpg, png
  // gif," gives jpg, png and gif.
  r = call("add_hotlink", args({{"urls", "http://example.com/\r\nhttps://www.example.com\nnot-a-url\n"},
                                {"extensions", " ,jpg, png gif,"},
                                {"allow_null", 1},
                                {"redirect_url", "http://example.com/nope.png"}}));
  ASSERT_EQ(r->status(), 1) << errors(*r);
  for (const auto& root : acct.roots) {
    EXPECT_THAT(acct.htaccess(root),
                HasSubstr("RewriteRule .*\\.(jpg|png|gif)$ http://example.com/nope.png [R,NC]"));
    EXPECT_EQ(H::get_error_in_current_htaccess(root), std::nullopt) << root;
  }
  r = call("list_hotlinks");
  // Bound to the new result in r, and again usable only until the next assignment to r.
  const Map& set = r->data().as_map();
  EXPECT_EQ(to_text(*set.find("state")), "enabled");
  // Two of the three lines remain: the first without its slash, the second as given, and not-a-url
  // gone.
  EXPECT_EQ(set.find("urls")->as_list(),
            (List{Value("http://example.com"), Value("https://www.example.com")}));
  EXPECT_EQ(to_text(*set.find("allow_null")), "1");
  EXPECT_EQ(to_text(*set.find("extensions")), "jpg,png,gif");
  EXPECT_EQ(to_text(*set.find("redirect_url")), "http://example.com/nope.png");

  // Adding again replaces; deleting restores the file as it was.
  r = call("add_hotlink", args({{"urls", "http://example.com"}, {"extensions", "jpg"}}));
  ASSERT_EQ(r->status(), 1) << errors(*r);
  // The second add named no redirect URL, and the old one is gone too, so adding replaces the
  // whole setting rather than merging into it.
  EXPECT_TRUE(call("list_hotlinks")->data().as_map().find("redirect_url")->is_undef());
  ASSERT_EQ(call("delete_hotlink")->status(), 1);
  EXPECT_EQ(acct.htaccess(main_root()), "Options -Indexes\n");
  for (const auto& root : {acct.roots[1], acct.roots[2]}) EXPECT_EQ(acct.htaccess(root), "") << root;
}

TEST_F(MimeApi, RejectedTextInstallsNothingInThatRoot) {
  // A file the web server refuses stays as it was, and the error says why.
  acct.put(main_root(), "NoSuchDirective here\n");
  // The request itself is valid; the refusal comes from the unknown directive already in the file,
  // because the file is tested as a whole and not just the added lines.
  auto r = call("add_hotlink", args({{"urls", "http://example.com"}, {"extensions", "jpg"}}));
  EXPECT_EQ(r->status(), 0);
  EXPECT_THAT(errors(*r), HasSubstr("rejected"));
  EXPECT_EQ(acct.htaccess(main_root()), "NoSuchDirective here\n");
}

}  // namespace

// The function table's role, feature and demo rules, enforced by the call frame.
namespace {

// One row for each API function, with the rule the frame should apply to it.
struct Call {
  const char* function;
  const char* feature;  // nullptr: none needed
  bool demo;
};
// All three tests below walk this table, so a function without a row is not covered by them.
// get_redirect is the one row that needs no feature and is still closed to demo accounts.
const Call kCalls[] = {
    {"list_mime", nullptr, true},          {"list_handlers", nullptr, true},
    {"redirect_info", nullptr, true},      {"add_mime", "mime", false},
    {"delete_mime", "mime", false},        {"add_handler", "handlers", false},
    {"delete_handler", "handlers", false}, {"list_redirects", "redirects", false},
    {"add_redirect", "redirects", false},  {"delete_redirect", "redirects", false},
    {"list_hotlinks", "hotlink", false},   {"add_hotlink", "hotlink", false},
    {"delete_hotlink", "hotlink", false},  {"get_redirect", nullptr, false},
};

// Separates a refusal by the frame from an ordinary failure, going by the words in the error. A
// call that fails for a missing argument has status 0 too, but does not count as refused unless
// its text contains "feature", "demo" or "role".
bool refused(const Result& r) {
  const std::string e = r.errors_as_string();
  return r.status() == 0 && (e.find("feature") != std::string::npos || e.find("demo") != std::string::npos ||
                             e.find("role") != std::string::npos);
}

TEST(MimeApiTable, EachFunctionNeedsItsFeature) {
  // All four features are off at once, so the rows with a feature must be refused and the rows
  // with nullptr must get through.
  Tavrin::Test::MimeAccount acct(
      "FEATURE-MIME=0\nFEATURE-HANDLERS=0\nFEATURE-REDIRECTS=0\nFEATURE-HOTLINK=0\n");
  for (const auto& c : kCalls) {
    // The same two arguments serve every function. Some calls that get past the frame may still
    // fail for want of others, which refused() does not count.
    auto r = API::execute("Mime", c.function, Map{{"type", Value("user")}, {"domain", Value("example.com")}});
    EXPECT_EQ(refused(*r), c.feature != nullptr) << c.function << ": " << r->errors_as_string();
  }
}

TEST(MimeApiTable, DemoAccountsReachOnlyTheDemoFunctions) {
  // No feature is switched off here, so a refusal comes from demo mode and not from the rule
  // tested above.
  Tavrin::Test::MimeAccount acct("DEMO=1\n");
  for (const auto& c : kCalls) {
    auto r = API::execute("Mime", c.function, Map{{"type", Value("user")}, {"domain", Value("example.com")}});
    EXPECT_EQ(refused(*r), !c.demo) << c.function << ": " << r->errors_as_string();
  }
}

TEST(MimeApiTable, EveryFunctionNeedsTheWebServerRole) {
  Tavrin::Test::MimeAccount acct;
  // Switches the role off after the account is set up and before the first call. Every row must
  // then be refused, including those that need no feature and those open to demo accounts.
  acct.root.write("/var/tavrin/disabled_roles", "webserver\n");
  for (const auto& c : kCalls) {
    auto r = API::execute("Mime", c.function, Map{{"type", Value("user")}});
    EXPECT_TRUE(refused(*r)) << c.function << ": " << r->errors_as_string();
  }
}

}  // namespace
