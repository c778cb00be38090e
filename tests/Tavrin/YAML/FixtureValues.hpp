// The values of the files in tests/Tavrin/YAML/fixtures/. Those files were written by the
// YAML layer that came before the libyaml one (yaml-cpp's emitter) from exactly these values,
// and must go on reading back to them: data files on disk outlive the code that wrote them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Test::YAMLFixtures {

// (file name below fixtures/, the value it holds); every file holds one document.
inline std::vector<std::pair<std::string, Value>> values() {
  using V = Value;
  return {
      // A hook registration file: a list of hook records.
      {"hooks.yaml", V::list({
                         V::map({{"category", V("Tavrin")},
                                 {"event", V("Api3::Fileman::list_files")},
                                 {"stage", V("pre")},
                                 {"hook", V("/usr/local/tavrin/scripts/audit --mode=list")},
                                 {"exectype", V("script")},
                                 {"escalateprivs", V(0)},
                                 {"blocking", V(1)},
                                 {"weight", V(100)},
                                 {"id", V("d2a8c7f0-1b2c-4d5e-8f90-0123456789ab")},
                                 {"check", V("/usr/local/tavrin/scripts/check")},
                                 {"rollback", V()},
                                 {"description", V("Audit every listing: user's \"home\" #1")}}),
                         V::map({{"category", V("Tavrin")},
                                 {"event", V("Api3::Fileman::list_files")},
                                 {"stage", V("post")},
                                 {"hook", V("Site::Hooks::after_list")},
                                 {"exectype", V("module")},
                                 {"weight", V(-5)},
                                 {"enabled", V(true)},
                                 {"timeout", V(1.5)}}),
                     })},
      // A per-domain main file: the account's domains.
      {"userdata_main.yaml", V::map({{"main_domain", V("example.com")},
                                     {"addon_domains", V::map({{"addon.org", V("sub.example.com")}})},
                                     {"parked_domains", V::list({V("parked.net")})},
                                     {"sub_domains", V::list({V("sub.example.com"), V("blog.example.com")})},
                                     {"cp_php_magic_include_path.conf", V(0)}})},
      // A per-domain domain file.
      {"userdata_domain.yaml",
       V::map({{"documentroot", V("/home/alice/public_html")},
               {"homedir", V("/home/alice")},
               {"ip", V("192.0.2.10")},
               {"port", V("80")},
               {"serveralias", V("www.example.com mail.example.com")},
               {"servername", V("example.com")},
               {"user", V("alice")},
               {"owner", V("root")},
               {"usecanonicalname", V("Off")},
               {"phpversion", V("ea-php81")},
               {"hascgi", V(1)},
               {"modsecurity_disabled", V()},
               {"customlog", V::list({V::map({{"format", V("combined")},
                                              {"target", V("/var/log/domlogs/example.com")}})})},
               {"secruleengineoff", V("")}})},
      // A data store file (written through the data store's save) with every kind of scalar and
      // the texts that look like other kinds.
      {"datastore.yaml", V::map({{"int", V(42)},
                                 {"negative", V(-7)},
                                 {"big", V(9223372036854775807LL)},
                                 {"double", V(0.25)},
                                 {"exponent", V(1e+20)},
                                 {"true", V(true)},
                                 {"false", V(false)},
                                 {"undef", V()},
                                 {"looks like int", V("123")},
                                 {"looks like double", V("0.25")},
                                 {"looks like bool", V("true")},
                                 {"looks like null", V("~")},
                                 {"null word", V("null")},
                                 {"empty", V("")},
                                 {"leading zero", V("007")},
                                 {"hex", V("0x10")},
                                 {"yes", V("yes")},
                                 {"text", V("plain words: with colon # and hash")},
                                 {"leading space", V("  indented")},
                                 {"trailing space", V("space at end ")},
                                 {"quotes", V("it's \"quoted\"")},
                                 {"flow chars", V("[a, b] {c: d} & * ! | > % @ `")},
                                 {"dash", V("- not a list")},
                                 {"multi", V("line one\nline two\n")},
                                 {"tab and control", V(std::string("a\x01\tb\x7f", 5))},
                                 {"nul", V(std::string("a\0b", 3))},
                                 {"unicode", V("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")},
                                 {"line separator", V("a\xe2\x80\xa8"
                                                      "b")},
                                 {"", V("empty key")},
                                 {"empty list", V::list()},
                                 {"empty map", V::map()},
                                 {"list", V::list({V(1), V("two"), V::list({V()}), V::map({{"k", V("v")}})})},
                                 {"nested", V::map({{"a", V::map({{"b", V::map({{"c", V("deep")}})}})}})}})},
      // Texts that are not UTF-8 are !!binary scalars, as keys and as values.
      {"binary.yaml", V::map({{"latin1", V("caf\xe9")},
                              {"raw bytes", V(std::string("\xff\xfe\x00\x80", 4))},
                              {"cut sequence", V("ok \xe2\x82")},
                              {"long", V(std::string(200, '\xa0'))},
                              {"key \xff", V("non-UTF-8 key")},
                              {"list", V::list({V("\xc0\xaf"), V("plain")})}})},
  };
}

}  // namespace Tavrin::Test::YAMLFixtures
