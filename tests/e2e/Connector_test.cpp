// The connector as a CGI program for a real account: one header block with the body's length,
// then the JSON body; every failure still answers, except those before the dispatch.
#include <gtest/gtest.h>

#include "Tavrin/ElFinder.hpp"
#include "Tavrin/ElFinder/Encoder.hpp"
#include "Tavrin/JSON.hpp"
#include "tests/e2e/Account.hpp"

using namespace Tavrin;
using Tavrin::Test::cgi;
using Tavrin::Test::CgiAnswer;
using Tavrin::Test::CgiRequest;
using Tavrin::Test::e2e_account;

namespace {

std::string hash_of(const std::string& path) {
  return "tavrin_" + ElFinder::Encoder::encode_path(path);
}

Map json(const CgiAnswer& a) {
  EXPECT_EQ(a.exit_code, 0) << a.err;
  EXPECT_EQ(a.header("Content-Type"), "application/json");
  EXPECT_EQ(a.header("Content-Length"), std::to_string(a.body.size()));
  Value v = JSON::Load(a.body);
  return v.is_map() ? v.as_map() : Map{};
}

std::string text(const Map& m, const char* k) {
  const Value* v = m.find(k);
  return v ? (v->is_undef() ? "<undef>" : to_text(*v)) : "<absent>";
}

std::vector<std::string> names(const Map& response, const char* member = "files") {
  std::vector<std::string> out;
  if (const Value* files = response.find(member))
    for (const auto& f : files->as_list()) out.push_back(to_text(*f.as_map().find("name")));
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST(Connector, UnknownOrMissingCommandAnswersJson) {
  for (const char* qs : {"", "cmd=", "cmd=Open", "cmd=rm&target=x"}) {
    CgiAnswer a = cgi({.query = qs});
    EXPECT_EQ(json(a).keys(), std::vector<std::string>{"error"}) << qs;
    EXPECT_EQ(a.body, "{\"error\":\"errUnknownCmd\"}") << qs;
  }
  EXPECT_EQ(cgi({.query = "cmd=dim&target=abc"}).body, "{\"dim\":\"unavailable\"}");
}

TEST(Connector, WebmailIsRefusedWithStatus14) {
  CgiAnswer a = cgi({.query = "cmd=open&init=1", .env = {{"WEBMAIL", "1"}}});
  EXPECT_EQ(a.exit_code, 14);
  EXPECT_NE(a.header("Content-Type").find("text/html"), std::string::npos);
  EXPECT_EQ(a.header("Content-Length"), std::to_string(a.body.size()));
  EXPECT_NE(a.body.find("not available"), std::string::npos);
  for (const char* w : {"0", "", "2", "x1"}) {
    CgiAnswer other = cgi({.query = "cmd=dim", .env = {{"WEBMAIL", w}}});
    EXPECT_EQ(other.exit_code, 0) << w;
    EXPECT_EQ(other.body, "{\"dim\":\"unavailable\"}") << w;
  }
}

TEST(Connector, InitialOpenListsTheHome) {
  const auto& acct = e2e_account();
  CgiAnswer a = cgi({.query = "cmd=open&init=1"});
  Map r = json(a);
  ASSERT_EQ(text(r, "error"), "<absent>") << text(r, "error");
  EXPECT_EQ(text(r, "api"), ElFinder::kApiVersion);
  const Map& cwd = r.find("cwd")->as_map();
  EXPECT_EQ(text(cwd, "hash"), hash_of(acct.home));
  EXPECT_EQ(text(cwd, "locked"), "1");
  auto files = names(r);
  for (const char* n : {"docs", "A", "b", "Tom & Jerry.txt", "public_html"}) EXPECT_TRUE(has(files, n)) << n;
  EXPECT_FALSE(has(files, ".hidden")) << "hidden without the cookie";
  // Truth values as the client expects them.
  EXPECT_NE(a.body.find("\"dirs\":\"1\""), std::string::npos);
  EXPECT_EQ(a.body.find("\"dirs\":true"), std::string::npos);
}

TEST(Connector, HiddenEntriesFollowTheCookie) {
  for (const char* cookie : {"showdotfiles=1", "showdotfiles=0", "other=1"}) {
    Map r = json(cgi({.query = "cmd=open&init=1", .env = {{"HTTP_COOKIE", cookie}}}));
    auto files = names(r);
    bool shown = std::string(cookie) == "showdotfiles=1";
    EXPECT_EQ(has(files, ".hidden"), shown) << cookie;
    EXPECT_EQ(has(files, ".hiddendir"), shown) << cookie;
    EXPECT_TRUE(has(files, "docs")) << cookie;
  }
}

TEST(Connector, NamesThatAreNotUtf8AreSentByteForByte) {
  CgiAnswer a = cgi({.query = "cmd=open&init=1"});
  Map r = json(a);  // also checks that Content-Length counts the bytes
  EXPECT_NE(a.body.find("caf\xe9.txt"), std::string::npos);
  EXPECT_TRUE(has(names(r), "caf\xe9.txt"));
  // The entry's hash leads back to it.
  const auto& acct = e2e_account();
  Map size = json(cgi({.query = "cmd=size&targets%5B%5D=" + hash_of(acct.home + "/caf\xe9.txt")}));
  EXPECT_EQ(text(size, "size"), "12") << text(size, "error");
}

TEST(Connector, OpenByHashTreeSearchAndSize) {
  const auto& acct = e2e_account();
  Map docs = json(cgi({.query = "cmd=open&target=" + hash_of(acct.home + "/docs")}));
  ASSERT_EQ(text(docs, "error"), "<absent>") << text(docs, "error");
  EXPECT_EQ(text(docs.find("cwd")->as_map(), "name"), "docs");
  EXPECT_TRUE(has(names(docs), "readme.txt"));
  EXPECT_EQ(docs.find("api"), nullptr) << "api only on the initial open";

  Map tree = json(cgi({.query = "cmd=tree&target=" + hash_of(acct.home)}));
  ASSERT_EQ(text(tree, "error"), "<absent>") << text(tree, "error");
  auto dirs = names(tree, "tree");
  EXPECT_TRUE(has(dirs, "docs"));
  EXPECT_FALSE(has(dirs, "A")) << "the tree holds folders only";

  Map search = json(cgi({.query = "cmd=search&q=Jerry"}));
  ASSERT_EQ(text(search, "error"), "<absent>") << text(search, "error");
  EXPECT_EQ(names(search), std::vector<std::string>{"Tom & Jerry.txt"});

  Map size = json(cgi({.query = "cmd=size&targets%5B%5D=" + hash_of(acct.home + "/b")}));
  EXPECT_EQ(text(size, "size"), "3");
  Map root = json(cgi({.query = "cmd=size&targets%5B%5D=" + hash_of(acct.home)}));
  EXPECT_EQ(text(root, "error"), "<absent>") << "the volume root is the home folder";
}

TEST(Connector, FailureShapes) {
  // No target: the command's empty members and an error.
  Map open = json(cgi({.query = "cmd=open"}));
  EXPECT_NE(text(open, "error"), "<absent>");
  EXPECT_TRUE(open.find("cwd")->as_map().empty());
  EXPECT_TRUE(open.find("files")->as_list().empty());
  EXPECT_NE(open.find("options"), nullptr);
  Map tree = json(cgi({.query = "cmd=tree"}));
  EXPECT_NE(text(tree, "error"), "<absent>");
  EXPECT_TRUE(tree.find("tree")->as_list().empty());
  Map bad = json(cgi({.query = "cmd=tree&target=tavrin_%21%21"}));
  EXPECT_NE(text(bad, "error"), "<absent>") << "a target that does not decode";
  Map size = json(cgi({.query = "cmd=size"}));
  EXPECT_NE(text(size, "error"), "<absent>");
  EXPECT_EQ(text(size, "size"), "0");
  Map missing = json(cgi({.query = "cmd=open&target=" + hash_of(e2e_account().home + "/no-such-folder")}));
  EXPECT_NE(text(missing, "error"), "<absent>");
  EXPECT_TRUE(missing.find("cwd")->as_map().empty());
}

TEST(Connector, NothingOutsideTheHomeIsListed) {
  const auto& acct = e2e_account();
  // A hash of a folder outside the home.
  for (const std::string& outside :
       {std::string("/etc"), acct.root + "/var/tavrin/users", acct.home + "/.."}) {
    Map r = json(cgi({.query = "cmd=open&target=" + hash_of(outside)}));
    auto files = names(r);
    EXPECT_FALSE(has(files, "passwd")) << outside;
    EXPECT_FALSE(has(files, "e2e")) << outside << ": the user file folder";
    if (const Value* cwd = r.find("cwd"); cwd && !cwd->as_map().empty()) {
      EXPECT_EQ(to_text(*cwd->as_map().find("hash")).rfind(hash_of(acct.home), 0), 0u)
          << outside << ": only the home or below";
    }
  }
  // A link inside the home to a folder inside it lists that folder; one to a folder outside
  // does not lead there.
  Map in = json(cgi({.query = "cmd=open&target=" + hash_of(acct.home + "/docs-link")}));
  EXPECT_TRUE(has(names(in), "readme.txt")) << text(in, "error");
  Map out = json(cgi({.query = "cmd=open&target=" + hash_of(acct.home + "/etc-link")}));
  EXPECT_FALSE(has(names(out), "passwd")) << "the link to /etc";
  EXPECT_FALSE(has(names(out), "hostname"));
}

TEST(Connector, FailuresBeforeTheDispatchLeaveStandardOutputEmpty) {
  // A body announced but never sent: the read time-out ends the process (here the caller's
  // shorter deadline, which the reader keeps).
  CgiAnswer stalled =
      cgi({.query = "cmd=open&init=1",
           .env = {{"CONTENT_LENGTH", "100"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"}},
           .stall_stdin = true,
           .alarm_seconds = 2});
  EXPECT_NE(stalled.exit_code, 0);
  EXPECT_EQ(stalled.raw, "");
  // An unknown account: the account context cannot be set up.
  CgiAnswer stranger = cgi({.query = "cmd=open&init=1", .env = {{"REMOTE_USER", "nobody-here"}}});
  EXPECT_NE(stranger.exit_code, 0);
  EXPECT_EQ(stranger.raw, "");
  EXPECT_NE(stranger.err, "");
}

// The client's own request sequences, checked as the client reads the answers.
namespace {

const Map& cwd_of(const Map& response) {
  static const Map none;
  const Value* cwd = response.find("cwd");
  return cwd && cwd->is_map() ? cwd->as_map() : none;
}

// The volume root as the client recognises it: no parent, the volume identifier, locked.
void expect_root(const Map& o, const std::string& where) {
  EXPECT_FALSE(o.contains("phash")) << where;
  EXPECT_EQ(text(o, "volumeid"), ElFinder::DEFAULT_VOLUME_ID) << where;
  EXPECT_EQ(text(o, "locked"), "1") << where;
}

// Only the home's own entry carries the root marks.
void expect_no_other_root(const Map& response, const std::string& where) {
  const std::string home = hash_of(e2e_account().home);
  for (const auto& f : response.find("files")->as_list()) {
    const Map& o = f.as_map();
    if (text(o, "hash") == home) continue;
    EXPECT_FALSE(o.contains("volumeid")) << where << ": " << text(o, "name");
    EXPECT_FALSE(o.contains("locked")) << where << ": " << text(o, "name");
    EXPECT_NE(text(o, "phash"), "<absent>") << where << ": " << text(o, "name");
  }
}

// A reload or first start answered with the home: the initial answer's members and no error.
void expect_home_start(const Map& r, const std::string& where) {
  EXPECT_EQ(text(r, "error"), "<absent>") << where;
  EXPECT_EQ(text(cwd_of(r), "hash"), hash_of(e2e_account().home)) << where;
  expect_root(cwd_of(r), where);
  EXPECT_EQ(text(r, "api"), ElFinder::kApiVersion) << where;
  EXPECT_TRUE(r.contains("options")) << where;
}

}  // namespace

TEST(Client, UpToTheHomeKeepsTheRootMark) {
  const auto& acct = e2e_account();
  Map start = json(cgi({.query = "cmd=open&target=&init=1&tree=1&reqid=1"}));
  expect_home_start(start, "first start");
  ASSERT_FALSE(start.find("files")->as_list().empty());
  expect_root(start.find("files")->as_list().front().as_map(), "the home's entry in files");
  expect_no_other_root(start, "first start");

  Map docs = json(cgi({.query = "cmd=open&target=" + hash_of(acct.home + "/docs") + "&reqid=2"}));
  ASSERT_EQ(text(docs, "error"), "<absent>") << text(docs, "error");
  EXPECT_EQ(text(cwd_of(docs), "phash"), hash_of(acct.home)) << "Up leads to the home";
  expect_no_other_root(docs, "docs");

  // Up: an open of the home by hash, without init.
  Map up = json(cgi({.query = "cmd=open&target=" + text(cwd_of(docs), "phash") + "&reqid=3"}));
  ASSERT_EQ(text(up, "error"), "<absent>") << text(up, "error");
  EXPECT_EQ(text(cwd_of(up), "hash"), hash_of(acct.home));
  expect_root(cwd_of(up), "Up");
  EXPECT_TRUE(up.find("files")->as_list().front().as_map() == cwd_of(up)) << "the home's entry in files";
  expect_no_other_root(up, "Up");
  EXPECT_EQ(up.find("api"), nullptr) << "api only on an initial open";
}

TEST(Client, SearchInsideAFolder) {
  const auto& acct = e2e_account();
  const std::string docs = hash_of(acct.home + "/docs");
  Map read = json(cgi({.query = "cmd=search&q=read&target=" + docs + "&reqid=4"}));
  ASSERT_EQ(text(read, "error"), "<absent>") << text(read, "error");
  ASSERT_EQ(names(read), std::vector<std::string>{"readme.txt"});
  EXPECT_EQ(text(read.find("files")->as_list().front().as_map(), "phash"), docs);
  // "e" is in names of both folders: only those of docs are found.
  Map e = json(cgi({.query = "cmd=search&q=e&target=" + docs}));
  EXPECT_EQ(names(e), (std::vector<std::string>{"inner", "reports", "readme.txt"})) << text(e, "error");
  // From the home the search stays in the home; a given dir keeps its meaning over the target.
  EXPECT_TRUE(names(json(cgi({.query = "cmd=search&q=read&target=" + hash_of(acct.home)}))).empty());
  EXPECT_EQ(names(json(cgi({.query = "cmd=search&q=read&dir=docs&target=" + hash_of(acct.home)}))),
            std::vector<std::string>{"readme.txt"});
  // A target that decodes to nothing, or leads outside, searches the home at most.
  for (const std::string& t :
       {std::string("tavrin_%21%21"), hash_of("/etc"), hash_of(acct.home + "/etc-link")}) {
    Map r = json(cgi({.query = "cmd=search&q=passwd&target=" + t}));
    EXPECT_TRUE(names(r).empty()) << t;
    Map jerry = json(cgi({.query = "cmd=search&q=Jerry&target=" + t}));
    for (const auto& n : names(jerry)) EXPECT_EQ(n, "Tom & Jerry.txt") << t;
  }
}

TEST(Client, ReloadInsideAFolder) {
  const auto& acct = e2e_account();
  Map r = json(cgi({.query = "cmd=open&target=" + hash_of(acct.home + "/docs") + "&init=1&tree=1&reqid=5"}));
  ASSERT_EQ(text(r, "error"), "<absent>") << text(r, "error");
  EXPECT_EQ(text(cwd_of(r), "name"), "docs");
  EXPECT_EQ(text(cwd_of(r), "phash"), hash_of(acct.home)) << "the way up leads to the home";
  expect_no_other_root(r, "reload in docs");
  EXPECT_TRUE(has(names(r), "readme.txt"));
  EXPECT_EQ(text(r, "api"), ElFinder::kApiVersion);
  EXPECT_TRUE(r.contains("options"));
  // An initial open with a dir lists that dir, whatever the target.
  Map dir = json(cgi({.query = "cmd=open&init=1&dir=docs&target=" + hash_of(acct.home + "/public_html")}));
  EXPECT_TRUE(has(names(dir), "readme.txt")) << text(dir, "error");
  expect_no_other_root(dir, "init with dir");
}

TEST(Client, ReloadWithAStaleOrHostileTargetStartsAtTheHome) {
  const auto& acct = e2e_account();
  const std::vector<std::string> targets{
      hash_of(acct.home + "/no-such-folder"),  // removed since
      hash_of(acct.home + "/b"),               // a file
      hash_of(acct.home + "/.hiddendir"),      // hidden without the cookie
      "tavrin_%21%21",                         // does not decode
      "tavrin_",
      "%25%25",
      hash_of("/etc"),  // outside
      hash_of(acct.home + "/.."),
      hash_of("../../etc"),
      hash_of(acct.home + "/etc-link"),                  // a link leading outside
      hash_of(acct.home + std::string("/docs\0/x", 8)),  // a NUL inside
  };
  for (const auto& t : targets) {
    Map r = json(cgi({.query = "cmd=open&target=" + t + "&init=1&tree=1"}));
    expect_home_start(r, t);
    EXPECT_FALSE(has(names(r), "passwd")) << t;
    expect_no_other_root(r, t);
  }
}

TEST(Client, OpensWithoutInitAreUnchanged) {
  const auto& acct = e2e_account();
  // No target: the error, with the empty members and the options.
  Map none = json(cgi({.query = "cmd=open&init=0"}));
  EXPECT_NE(text(none, "error"), "<absent>");
  EXPECT_TRUE(cwd_of(none).empty());
  EXPECT_TRUE(none.find("files")->as_list().empty());
  EXPECT_TRUE(none.contains("options"));
  EXPECT_EQ(none.find("api"), nullptr);
  // An empty target lists the home (the root), still without api.
  Map empty = json(cgi({.query = "cmd=open&target="}));
  EXPECT_EQ(text(cwd_of(empty), "hash"), hash_of(acct.home)) << text(empty, "error");
  expect_root(cwd_of(empty), "empty target");
  EXPECT_EQ(empty.find("api"), nullptr);
  // A stale target without init is an error, not the home.
  Map stale = json(cgi({.query = "cmd=open&target=" + hash_of(acct.home + "/no-such-folder")}));
  EXPECT_NE(text(stale, "error"), "<absent>");
  EXPECT_TRUE(cwd_of(stale).empty());
  // The tree of the home never holds the root.
  Map tree = json(cgi({.query = "cmd=tree&target=" + hash_of(acct.home)}));
  for (const auto& f : tree.find("tree")->as_list()) {
    EXPECT_FALSE(f.as_map().contains("volumeid")) << text(f.as_map(), "name");
    EXPECT_EQ(text(f.as_map(), "phash"), hash_of(acct.home));
  }
  // A search never looks into sub-folders.
  EXPECT_TRUE(names(json(cgi({.query = "cmd=search&q=readme"}))).empty());
}

// The client's Reload and a page reload inside a folder: the open that asks for the tree, then
// `parents` of the folder, read as the client merges them (by hash).
namespace {

const List& list_of(const Map& response, const char* member) {
  static const List none;
  const Value* v = response.find(member);
  return v && v->is_list() ? v->as_list() : none;
}

// The objects of the members by hash, each hash once.
std::map<std::string, Map> by_hash(const std::vector<const List*>& lists, const std::string& where) {
  std::map<std::string, Map> out;
  for (const List* l : lists)
    for (const auto& o : *l) {
      bool fresh = out.emplace(text(o.as_map(), "hash"), o.as_map()).second;
      EXPECT_TRUE(fresh) << where << ": " << text(o.as_map(), "name") << " twice";
    }
  return out;
}

// The entries carrying the root marks.
std::vector<std::string> roots(const List& l) {
  std::vector<std::string> out;
  for (const auto& o : l)
    if (o.as_map().contains("volumeid")) out.push_back(text(o.as_map(), "hash"));
  return out;
}

Map parents(const std::string& target, const std::string& more = "", const std::string& cookie = "") {
  CgiRequest req{.query = "cmd=parents&target=" + target + more};
  if (!cookie.empty()) req.env["HTTP_COOKIE"] = cookie;
  return json(cgi(req));
}

// What parents of the folders (the home's first, down to the target) must hold: the home's own
// entry as open gives it, then each folder's tree.
List expected_parents(const std::vector<std::string>& folders) {
  List out;
  Map home = json(cgi({.query = "cmd=open&target="}));
  out.push_back(Value(cwd_of(home)));
  for (const auto& f : folders) {
    Map tree = json(cgi({.query = "cmd=tree&target=" + hash_of(f)}));
    for (const auto& o : list_of(tree, "tree")) out.push_back(o);
  }
  return out;
}

}  // namespace

TEST(Client, ReloadInsideAFolderStaysThere) {
  const auto& acct = e2e_account();
  const std::string docs = hash_of(acct.home + "/docs"), home = hash_of(acct.home);
  Map r = json(cgi({.query = "cmd=open&reload=1&target=" + docs + "&tree=1&compare=&reqid=6"}));
  ASSERT_EQ(text(r, "error"), "<absent>") << text(r, "error");
  EXPECT_EQ(text(cwd_of(r), "hash"), docs);
  EXPECT_EQ(roots(list_of(r, "files")), std::vector<std::string>{home}) << "the home's entry, once";
  expect_no_other_root(r, "reload");
  auto files = by_hash({&list_of(r, "files")}, "reload");
  expect_root(files[home], "the home's entry in files");
  EXPECT_EQ(files[home], cwd_of(json(cgi({.query = "cmd=open&target="})))) << "as open of the home gives it";

  Map p = parents(docs, "&reqid=7");
  ASSERT_EQ(text(p, "error"), "<absent>") << text(p, "error");
  const List& tree = list_of(p, "tree");
  ASSERT_FALSE(tree.empty());
  expect_root(tree.front().as_map(), "parents: the home first");
  EXPECT_EQ(text(tree.front().as_map(), "hash"), home);
  EXPECT_EQ(roots(tree).size(), 1u);
  auto all = by_hash({&tree}, "parents of docs");
  for (const char* sibling : {"docs", "public_html"})
    EXPECT_EQ(text(all[hash_of(acct.home + "/" + sibling)], "phash"), home) << sibling;
  for (const char* child : {"inner", "reports"})
    EXPECT_EQ(text(all[hash_of(acct.home + "/docs/" + child)], "phash"), docs) << child;
  EXPECT_EQ(all.count(hash_of(acct.home + "/.hiddendir")), 0u) << "hidden without the cookie";
  EXPECT_EQ(all.count(hash_of(acct.home + "/docs-link")), 0u) << "links are no folders of the tree";
  for (const auto& [hash, o] : all) EXPECT_EQ(text(o, "mime"), "directory") << text(o, "name");
  // Without the tree nothing is added; at the home the root is there once already.
  EXPECT_TRUE(roots(list_of(json(cgi({.query = "cmd=open&target=" + docs})), "files")).empty());
  Map at_home = json(cgi({.query = "cmd=open&target=" + home + "&tree=1"}));
  EXPECT_EQ(roots(list_of(at_home, "files")), std::vector<std::string>{home});
  EXPECT_EQ(roots(list_of(json(cgi({.query = "cmd=open&target=" + docs + "&tree=0"})), "files")).size(), 0u);
}

TEST(Client, PageReloadInASubFolderKnowsItsParents) {
  const auto& acct = e2e_account();
  const std::string reports = hash_of(acct.home + "/docs/reports");
  Map r = json(cgi({.query = "cmd=open&init=1&target=" + reports + "&tree=1"}));
  ASSERT_EQ(text(r, "error"), "<absent>") << text(r, "error");
  EXPECT_EQ(text(cwd_of(r), "name"), "reports");
  EXPECT_EQ(text(r, "api"), ElFinder::kApiVersion);
  EXPECT_EQ(roots(list_of(r, "files")), std::vector<std::string>{hash_of(acct.home)});
  Map p = parents(reports);
  ASSERT_EQ(text(p, "error"), "<absent>") << text(p, "error");
  // The client's tree: every folder from reports up has its parent, up to the root.
  auto known = by_hash({&list_of(r, "files")}, "open");
  for (const auto& o : list_of(p, "tree")) known.emplace(text(o.as_map(), "hash"), o.as_map());
  std::string at = reports;
  std::vector<std::string> way;
  for (int hops = 0; hops < 10 && known.count(at) && known[at].contains("phash"); ++hops) {
    way.push_back(text(known[at], "name"));
    at = text(known[at], "phash");
  }
  EXPECT_EQ(way, (std::vector<std::string>{"reports", "docs"}));
  ASSERT_TRUE(known.count(at)) << "the parent of docs is known";
  expect_root(known[at], "the end of the way up");
  EXPECT_TRUE(known.count(hash_of(acct.home + "/docs/reports/2026"))) << "the folder's own sub-folders";
}

TEST(Client, ParentsAreTheTreesFromTheHomeDown) {
  const auto& acct = e2e_account();
  const std::string h = acct.home;
  struct Case {
    std::string target, until;
    std::vector<std::string> trees;  // the folders whose trees follow the home's entry
  };
  const std::vector<Case> cases{
      {h, "", {h}},
      {h + "/docs/reports/2026", "", {h, h + "/docs", h + "/docs/reports", h + "/docs/reports/2026"}},
      {h + "/docs/reports/2026",
       hash_of(h + "/docs"),
       {h + "/docs", h + "/docs/reports", h + "/docs/reports/2026"}},
      {h + "/docs/reports/2026", hash_of(h + "/docs/reports/2026"), {h + "/docs/reports/2026"}},
      {h + "/docs/reports", hash_of(h), {h, h + "/docs", h + "/docs/reports"}},
      // An until off the way, or that does not decode, is no stop.
      {h + "/docs/reports", hash_of(h + "/public_html"), {h, h + "/docs", h + "/docs/reports"}},
      {h + "/docs/reports", "tavrin_%21%21", {h, h + "/docs", h + "/docs/reports"}},
      {h + "/docs/reports", hash_of("/etc"), {h, h + "/docs", h + "/docs/reports"}},
  };
  // The golden answers' folder is filled by its own test, which may run at the same time: its
  // entry (time, sub-folders) is left out of the comparison.
  const std::string golden = hash_of(h + "/golden");
  auto steady = [&](List objects) {
    std::erase_if(objects, [&](const Value& o) { return text(o.as_map(), "hash") == golden; });
    return Value(std::move(objects));
  };
  for (const auto& c : cases) {
    std::string where = c.target + " until " + c.until;
    Map p = parents(hash_of(c.target), c.until.empty() ? "" : "&until=" + c.until);
    ASSERT_EQ(text(p, "error"), "<absent>") << where << ": " << text(p, "error");
    EXPECT_TRUE(steady(list_of(p, "tree")) == steady(expected_parents(c.trees))) << where;
    by_hash({&list_of(p, "tree")}, where);
  }
  // Hidden folders on the way with the cookie that shows them.
  Map hidden = parents(hash_of(h + "/.hiddendir"), "", "showdotfiles=1");
  EXPECT_EQ(text(hidden, "error"), "<absent>") << text(hidden, "error");
  EXPECT_TRUE(by_hash({&list_of(hidden, "tree")}, "hidden").count(hash_of(h + "/.hiddendir")));
}

TEST(Client, ParentsOfAHostileTargetIsAnError) {
  const auto& acct = e2e_account();
  const std::vector<std::string> targets{
      hash_of("/etc"),  // outside
      hash_of(acct.home + "/.."),
      hash_of("../../etc"),
      hash_of(acct.root + "/var/tavrin/users"),
      hash_of(acct.home + "/etc-link"),    // a link leading outside
      hash_of(acct.home + "/docs-link"),   // a link, even one inside: the tree shows no links
      hash_of(acct.home + "/.hiddendir"),  // hidden without the cookie
      hash_of(acct.home + "/b"),           // a file
      hash_of(acct.home + "/no-such-folder"),
      hash_of(acct.home + "/docs/../docs"),
      hash_of(acct.home + "/docs/"),
      "tavrin_%21%21",  // does not decode
      "tavrin_",
      "",
      hash_of(acct.home + std::string("/docs\0/x", 8)),  // a NUL inside
      hash_of(acct.home + std::string("\0", 1)),
  };
  for (const auto& t : targets) {
    CgiAnswer a = cgi({.query = "cmd=parents&target=" + t});
    Map r = json(a);
    EXPECT_NE(text(r, "error"), "<absent>") << t;
    EXPECT_EQ(r.keys(), (std::vector<std::string>{"tree", "error"})) << t;
    EXPECT_TRUE(list_of(r, "tree").empty()) << t << ": " << a.body;
    EXPECT_EQ(a.body.find("passwd"), std::string::npos) << t;
  }
  Map none = json(cgi({.query = "cmd=parents"}));
  EXPECT_EQ(text(none, "error"), text(json(cgi({.query = "cmd=tree"})), "error")) << "the no-target message";
  EXPECT_TRUE(list_of(none, "tree").empty());
  Map bad = parents("tavrin_%21%21");
  EXPECT_EQ(text(bad, "error"), text(json(cgi({.query = "cmd=tree&target=tavrin_%21%21"})), "error"))
      << "the invalid-target message";
}
