// The connector's answers for a folder holding every kind of entry, compared byte for byte with
// answers recorded from the program (tests/e2e/golden/*.txt): header block and body.
//
// The recorded files are templates: a path hash stands as {{hash:PATH}}, the home folder's path
// as {{home}}, and a folder's size as {{size:PATH}} (the size its own status gives, which is the
// file system's: 4096 on ext4, 40 and more on tmpfs), PATH beginning with "~" for the home
// folder, so the answers do not depend on where the build folder puts the account nor on the
// file system that holds it. Every other byte is compared as it is. The fixture's time stamps are
// fixed, so the answers do not depend on when it was built.
//
// TAVRIN_GOLDEN_RECORD=1 (exactly) writes the templates from the program's answers instead of
// comparing, and fails, naming what it wrote, so that a recording run never passes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string_view>

#include "Tavrin/ElFinder/Encoder.hpp"
#include "tests/e2e/Account.hpp"

using namespace Tavrin;
using Tavrin::Test::cgi;
using Tavrin::Test::CgiAnswer;
using Tavrin::Test::e2e_account;

namespace {

constexpr const char* kGoldenDir = TAVRIN_SOURCE_DIR "/tests/e2e/golden";
// Bumped whenever the fixture below changes.
constexpr const char* kGoldenFixtureVersion = "1";
constexpr time_t kEpoch = 1700000000;

std::string home() {
  return e2e_account().home;
}
std::string golden() {
  return home() + "/golden";
}

// Fixed time stamps, children before their folder (making an entry changes its folder's time).
void stamp(const std::string& path, int n) {
  timespec times[2] = {{kEpoch + n, 0}, {kEpoch + n, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void own(const std::string& path) {
  const auto& a = e2e_account();
  if (a.drop) {
    ASSERT_EQ(::lchown(path.c_str(), a.uid, a.gid), 0) << path;
  }
}

// The entries of the fixture, in the order they are made (folders before their contents).
struct Entry {
  enum Kind { File, Dir, Link, Fifo } kind;
  std::string name;     // relative to the fixture folder
  std::string content;  // file content, or link target
};

const std::vector<Entry>& entries() {
  static const std::vector<Entry> list = {
      {Entry::File, "a.txt", "ten bytes\n"},
      {Entry::File, "B.html", "<p>b</p>\n"},
      {Entry::File, "c.php", "<?php echo 1;\n"},
      {Entry::File, "d.JPG", std::string("\xff\xd8\xff\xe0", 4)},
      {Entry::File, "e.tar.gz", std::string("\x1f\x8b\x08\0", 4)},
      {Entry::File, "f.tgz", "tgz"},
      {Entry::File, "g.unknownext", "?"},
      {Entry::File, "noext", "no extension"},
      {Entry::File, "empty.txt", ""},
      {Entry::File, "script.cgi", "#!/bin/sh\necho hi\n"},
      {Entry::File, "binary.cgi",
       std::string("\x7f"
                   "ELF\0\0\0\0",
                   8)},
      {Entry::File, "img.png", "png"},
      {Entry::File, "style.css", "p{}"},
      {Entry::File, "Zeta", "z"},
      {Entry::File, "alpha", "al"},
      {Entry::File, "caf\xe9.txt", "latin-1 name"},
      {Entry::File, "q\"uote\\s\x01\ttab\x7f.txt", "odd name"},
      {Entry::File, ".hidden", "secret"},
      {Entry::Dir, ".hiddendir", ""},
      {Entry::Dir, ".hiddendir/inner", ""},
      {Entry::Dir, "emptydir", ""},
      {Entry::Dir, "leafdir", ""},
      {Entry::File, "leafdir/file.txt", "in a leaf folder"},
      {Entry::Dir, "parentdir", ""},
      {Entry::Dir, "parentdir/child", ""},
      {Entry::File, "parentdir/child.txt", "child"},
      {Entry::Dir, "hiddenonly", ""},
      {Entry::Dir, "hiddenonly/.h", ""},
      {Entry::Dir, "linkparent", ""},
      {Entry::Link, "linkparent/to-leafdir", "../leafdir"},
      {Entry::Dir, "Dir.with.dots", ""},
      {Entry::File, "Dir.with.dots/README", "dots in the folder"},
      {Entry::Link, "link-in", "leafdir"},
      {Entry::Link, "link-in-abs", "{{golden}}/parentdir"},
      {Entry::Link, "link-file", "a.txt"},
      {Entry::Link, "link-out", "/etc"},
      {Entry::Link, "link-out-file", "/etc/passwd"},
      {Entry::Link, "dangling", "nowhere"},
      {Entry::Link, "dangling.txt", "nowhere.txt"},
      {Entry::Fifo, "pipe", ""},
  };
  return list;
}

void build_fixture() {
  std::string root = golden();
  // Outside the home, which the fixture leaves unchanged: the folder is the account's own.
  std::string marker = e2e_account().root + "/.golden-fixture";
  int lock = ::open((e2e_account().root + "/.golden-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  std::string have;
  try {
    have = Test::read_file(marker);
  } catch (const std::exception&) {
  }
  if (have != kGoldenFixtureVersion) {
    for (const auto& e : std::filesystem::directory_iterator(root)) Test::e2e_detail::remove_tree(e.path());
    for (const auto& e : entries()) {
      std::string path = root + "/" + e.name;
      switch (e.kind) {
        case Entry::File:
          Test::write_file(path, e.content);
          break;
        case Entry::Dir:
          ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
          break;
        case Entry::Fifo:
          ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
          break;
        case Entry::Link: {
          std::string target = e.content;
          if (target.rfind("{{golden}}", 0) == 0) target = root + target.substr(10);
          ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
          break;
        }
      }
      own(path);
    }
    // Deepest first, so a folder's own time is set after its entries'.
    for (std::size_t i = entries().size(); i-- > 0;)
      stamp(root + "/" + entries()[i].name, static_cast<int>(i) + 1);
    own(root);
    stamp(root, 0);
    Test::write_file(marker, kGoldenFixtureVersion);
  }
  ::close(lock);
}

std::string hash_of(const std::string& path) {
  return "tavrin_" + ElFinder::Encoder::encode_path(path);
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

std::string from_home(const std::string& path) {
  if (path == home() || path.rfind(home() + "/", 0) == 0) return "~" + path.substr(home().size());
  return path;
}

// The size a folder's own status gives, as an answer writes it (0 as the empty text); absent for
// anything but a folder.
std::optional<std::string> folder_size(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return st.st_size == 0 ? std::string("\"\"") : std::to_string(st.st_size);
}

// Folder sizes by their placeholder: in file objects (the size before the object's hash) and in
// the answer of a size command for a folder (`target`).
std::string sizes_to_template(const std::string& raw, const std::string& target) {
  static const std::regex object("\"size\":([0-9]+|\"\"),\"hash\":\"tavrin_([A-Za-z0-9_.-]*)\"");
  std::string out;
  auto last = raw.cbegin();
  for (std::sregex_iterator it(raw.begin(), raw.end(), object), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    std::string path = ElFinder::Encoder::decode_path((*it)[2].str());
    if (folder_size(path) == (*it)[1].str())
      out += "\"size\":{{size:" + from_home(path) + "}},\"hash\":\"tavrin_" + (*it)[2].str() + "\"";
    else
      out += it->str();
    last = (*it)[0].second;
  }
  out.append(last, raw.cend());
  if (auto size = target.empty() ? std::nullopt : folder_size(target))
    out = replace_all(out, "{\"size\":" + *size + "}", "{\"size\":{{size:" + from_home(target) + "}}}");
  return out;
}

// The template of an answer: path hashes, folder sizes and the home path by their placeholders.
// `target`: the path a size command asked for.
std::string to_template(const std::string& answer, const std::string& target) {
  static const std::regex hash("tavrin_[A-Za-z0-9_.-]*");
  std::string raw = sizes_to_template(answer, target);
  std::string out;
  auto last = raw.cbegin();
  for (std::sregex_iterator it(raw.begin(), raw.end(), hash), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    std::string token = it->str();
    std::string path = ElFinder::Encoder::decode_path(token.substr(7));
    if (hash_of(path) != token)
      out += token;
    else
      out += "{{hash:" + from_home(path) + "}}";
    last = (*it)[0].second;
  }
  out.append(last, raw.cend());
  // The length is the rendered body's, so it is written as a placeholder too.
  static const std::regex length("Content-Length: [0-9]+\r\n");
  out = std::regex_replace(out, length, "Content-Length: {{length}}\r\n");
  return replace_all(out, home(), "{{home}}");
}

// The exact answer a template stands for in this account, on this file system.
std::string render(const std::string& tmpl) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    std::size_t open = std::min(tmpl.find("{{hash:", at), tmpl.find("{{size:", at));
    if (open == std::string::npos) break;
    std::size_t close = tmpl.find("}}", open);
    out += tmpl.substr(at, open - at);
    std::string path = tmpl.substr(open + 7, close - open - 7);
    if (!path.empty() && path.front() == '~') path = home() + path.substr(1);
    out +=
        tmpl.compare(open, 7, "{{hash:") == 0 ? hash_of(path) : folder_size(path).value_or("{{no folder}}");
    at = close + 2;
  }
  out += tmpl.substr(at);
  out = replace_all(out, "{{home}}", home());
  std::size_t body = out.find("\r\n\r\n");
  std::size_t length = body == std::string::npos ? 0 : out.size() - body - 4;
  return replace_all(out, "{{length}}", std::to_string(length));
}

struct Case {
  std::string name;
  std::string query;
  std::string cookie;
};

std::vector<Case> cases() {
  std::string g = golden();
  std::string all = "&types=file%7Cdir%7Clink%7Cfifo%7Csocket%7Cchar%7Cblock";
  auto h = [](const std::string& p) { return hash_of(p); };
  return {
      {"open-init", "cmd=open&init=1&dir=golden", ""},
      {"open-init-true", "cmd=open&init=true&dir=golden", ""},
      {"open-init-target", "cmd=open&init=1&target=" + h(g), ""},
      {"open-hash", "cmd=open&target=" + h(g), ""},
      {"open-hash-all-types", "cmd=open&target=" + h(g) + all, ""},
      {"open-hash-hidden", "cmd=open&target=" + h(g) + all, "showdotfiles=1"},
      {"open-mime-types", "cmd=open&target=" + h(g) + "&mime_types=text%2Fplain%7Cpackage%2Fx-generic", ""},
      {"open-raw-mime-types", "cmd=open&target=" + h(g) + "&raw_mime_types=httpd%2Funix-directory", ""},
      {"open-subfolder", "cmd=open&target=" + h(g + "/parentdir") + all, ""},
      {"open-dotted-folder", "cmd=open&target=" + h(g + "/Dir.with.dots") + all, ""},
      {"open-hidden-folder", "cmd=open&target=" + h(g + "/.hiddendir"), ""},
      {"open-link-in", "cmd=open&target=" + h(g + "/link-in") + all, ""},
      {"open-link-in-abs", "cmd=open&target=" + h(g + "/link-in-abs"), ""},
      {"open-link-out", "cmd=open&target=" + h(g + "/link-out"), ""},
      {"open-dangling", "cmd=open&target=" + h(g + "/dangling"), ""},
      {"open-file", "cmd=open&target=" + h(g + "/a.txt"), ""},
      {"tree", "cmd=tree&target=" + h(g), ""},
      {"tree-hidden", "cmd=tree&target=" + h(g), "showdotfiles=1"},
      {"tree-subfolder", "cmd=tree&target=" + h(g + "/parentdir"), ""},
      {"search", "cmd=search&dir=golden&q=a", ""},
      {"search-case", "cmd=search&dir=golden&q=TXT" + all, ""},
      {"search-empty-term", "cmd=search&dir=golden&q=", ""},
      {"search-hidden", "cmd=search&dir=golden&q=hid" + all, "showdotfiles=1"},
      {"search-home", "cmd=search&q=golden", ""},
      {"search-target", "cmd=search&target=" + h(g) + "&q=e", ""},
      {"size-file", "cmd=size&targets%5B%5D=" + h(g + "/a.txt"), ""},
      {"size-empty", "cmd=size&targets%5B%5D=" + h(g + "/empty.txt"), ""},
      {"size-folder", "cmd=size&targets%5B%5D=" + h(g + "/parentdir"), ""},
      {"size-link", "cmd=size&targets%5B%5D=" + h(g + "/link-out-file"), ""},
      {"size-dangling", "cmd=size&targets%5B%5D=" + h(g + "/dangling"), ""},
      {"size-fifo", "cmd=size&targets%5B%5D=" + h(g + "/pipe"), ""},
      {"size-latin1", "cmd=size&targets%5B%5D=" + h(g + "/caf\xe9.txt"), ""},
      {"size-hidden", "cmd=size&targets%5B%5D=" + h(g + "/.hidden"), ""},
      {"size-hidden-cookie", "cmd=size&targets%5B%5D=" + h(g + "/.hidden"), "showdotfiles=1"},
      {"size-missing", "cmd=size&targets%5B%5D=" + h(g + "/no-such-entry"), ""},
      {"size-in-link", "cmd=size&targets%5B%5D=" + h(g + "/link-in/file.txt"), ""},
      {"parents-until", "cmd=parents&target=" + h(g + "/parentdir/child") + "&until=" + h(g), ""},
      {"parents-until-target", "cmd=parents&target=" + h(g + "/parentdir") + "&until=" + h(g + "/parentdir"),
       ""},
      {"parents-hidden", "cmd=parents&target=" + h(g + "/.hiddendir/inner") + "&until=" + h(g),
       "showdotfiles=1"},
      {"parents-hidden-no-cookie", "cmd=parents&target=" + h(g + "/.hiddendir/inner") + "&until=" + h(g), ""},
      {"parents-link-in", "cmd=parents&target=" + h(g + "/link-in") + "&until=" + h(g), ""},
      {"parents-file", "cmd=parents&target=" + h(g + "/a.txt") + "&until=" + h(g), ""},
      {"parents-missing", "cmd=parents&target=" + h(g + "/no-such-entry") + "&until=" + h(g), ""},
      {"parents-invalid", "cmd=parents&target=tavrin_%21%21", ""},
      {"parents-no-target", "cmd=parents", ""},
  };
}

// Query strings carry the raw bytes of the hashes; names with odd bytes need escaping there.
std::string escape_query(const std::string& q) {
  std::string out;
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : q) {
    if (c < 0x21 || c >= 0x7f) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The path a size command's query asks for ("" for other commands).
std::string size_target(const std::string& query) {
  static const std::string key = "targets%5B%5D=tavrin_";
  auto at = query.find(key);
  if (query.rfind("cmd=size&", 0) != 0 || at == std::string::npos) return "";
  at += key.size();
  return ElFinder::Encoder::decode_path(query.substr(at, query.find('&', at) - at));
}

}  // namespace

TEST(Golden, AnswersAreByteForByteTheRecordedOnes) {
  build_fixture();
  const char* record_env = std::getenv("TAVRIN_GOLDEN_RECORD");
  bool record = record_env && std::string_view(record_env) == "1";
  if (record) Tavrin::Test::make_dirs(kGoldenDir);
  std::vector<std::string> written;
  for (const auto& c : cases()) {
    std::map<std::string, std::string> env;
    if (!c.cookie.empty()) env["HTTP_COOKIE"] = c.cookie;
    CgiAnswer a = cgi({.query = escape_query(c.query), .env = env});
    ASSERT_EQ(a.exit_code, 0) << c.name << ": " << a.err;
    std::string file = std::string(kGoldenDir) + "/" + c.name + ".txt";
    if (record) {
      std::string tmpl = to_template(a.raw, size_target(c.query));
      ASSERT_EQ(render(tmpl), a.raw) << c.name << ": the template does not give the answer back";
      Tavrin::Test::write_file(file, tmpl);
      written.push_back(file);
      continue;
    }
    std::string expected = render(Tavrin::Test::read_file(file));
    EXPECT_EQ(a.raw, expected) << c.name << " (" << c.query << ")";
  }
  if (record) {
    std::string names;
    for (const auto& f : written) names += "\n  " + f;
    FAIL() << "TAVRIN_GOLDEN_RECORD=1: recorded " << written.size()
           << " golden answers, compared none; check them and run again without it:" << names;
  }
}
