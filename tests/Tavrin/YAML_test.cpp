#include "Tavrin/YAML.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <new>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "tests/support/Child.hpp"

using Tavrin::List;
using Tavrin::Value;
namespace YAML = Tavrin::YAML;

namespace {

// The one document of a text.
Value load_one(std::string_view text) {
  List docs = YAML::Load(text);
  EXPECT_EQ(docs.size(), 1u) << text;
  return docs.empty() ? Value() : docs[0];
}

void expect_round_trip(const Value& v) {
  const std::string text = YAML::Dump(v);
  EXPECT_EQ(text.rfind("---", 0), 0u) << text;
  EXPECT_EQ(text.find("\xef\xbf\xbd"), std::string::npos) << "no replacement characters: " << text;
  EXPECT_TRUE(load_one(text) == v) << text;
}

TEST(YAML, RoundTripKeepsTypesAndBytes) {
  expect_round_trip(Value::map({
      {"int", Value(42)},
      {"negative", Value(-7)},
      {"extremes", Value::list({Value(std::numeric_limits<long long>::min()),
                                Value(std::numeric_limits<long long>::max())})},
      {"double", Value(1.5)},
      {"infinities", Value::list({Value(INFINITY), Value(-INFINITY)})},
      {"true", Value(true)},
      {"undef", Value()},
      {"list", Value::list({Value(1), Value("two"), Value::list(), Value::map()})},
      {"nested", Value::map({{"a", Value::map({{"b", Value("c")}})}})},
  }));
  // Every text comes back byte for byte, as a value, as a key and as the whole document.
  const std::string texts[] = {
      "",
      "~",
      "null",
      "true",
      "false",
      "123",
      "-0",
      "007",
      "1.5",
      "1e+20",
      "0x10",
      ".inf",
      "yes",
      "plain words: with colon # and hash",
      "- dash",
      "? question",
      "[flow] {map}",
      "&anchor *alias !tag",
      "'single' \"double\"",
      "  leading and trailing  ",
      "#comment",
      "%directive",
      "---",
      "...",
      "\r",
      "a\r",
      "\rb",
      "\r\n",
      "a\r\r\nb",
      "\n",
      "line one\nline two\n",
      " \n ",
      "\n\n\n",
      std::string("a\0b", 3),
      "a\x01\tb\x7f",
      "\x1b[31m",
      "\t lead tab",
      "x\xc2\x85y",
      "x\xc2\x80y",
      "x\xe2\x80\xa8y",
      "x\xe2\x80\xa9y",
      "\xef\xbb\xbf"
      "bom",
      "x\xef\xbb\xbfy",
      "x\xef\xbf\xbey",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "x\xf4\x8f\xbd\x81y",  // the last private-use plane
      "caf\xe9",
      std::string("\xff\xfe\x00\x80", 4),
      "\xed\xa0\x80",
      "\xc0\xaf",
      "cut \xe2\x82",
      std::string(300, 'k'),
      std::string(300, '\xa0'),
      std::string(120, '\x01'),
      std::string(400, '\x01'),
      std::string(1100, 'k'),
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(Value(t).as_bytes());
    expect_round_trip(Value(t));
    expect_round_trip(Value::map({{t, Value(t)}, {"in a list", Value::list({Value(t)})}}));
  }
  // Not a number is a number again, though it equals nothing.
  Value nan = load_one(YAML::Dump(Value(NAN)));
  ASSERT_TRUE(nan.is_double());
  EXPECT_TRUE(std::isnan(nan.as_double()));
}

TEST(YAML, DocumentsScalarsTagsAndAliases) {
  List docs = YAML::Load("--- {a: 1}\n--- [x, 'y', \"1\", 1, ~, 0x10, 1e3, !!str 2, !!int 3, !foo 4]\n---\n");
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_TRUE(docs[0] == Value::map({{"a", Value(1)}}));
  EXPECT_TRUE(docs[1] == Value::list({Value("x"), Value("y"), Value("1"), Value(1), Value(), Value("0x10"),
                                      Value("1e3"), Value("2"), Value("3"), Value("4")}));
  EXPECT_TRUE(docs[2].is_undef());
  EXPECT_TRUE(YAML::Load("").empty());
  EXPECT_TRUE(YAML::Load("# only a comment\n").empty());

  // Keys: a null word is the empty key, a quoted one is itself, a collection gives the empty key.
  EXPECT_TRUE(load_one("~: a\n\"~\": b\n? [x]\n: c\n!!binary aGk=: d\n") ==
              Value::map({{"", Value("c")}, {"~", Value("b")}, {"hi", Value("d")}}));
  // Line-wrapped !!binary, and the text of a byte-order-marked file.
  EXPECT_TRUE(load_one("v: !!binary |\n  aGVs\n  bG8=\n") == Value::map({{"v", Value("hello")}}));
  EXPECT_TRUE(load_one("\xef\xbb\xbfv: 1\n") == Value::map({{"v", Value(1)}}));

  // An alias repeats its anchor's value as an independent copy.
  Value v = load_one("a: &x {k: [1, 2]}\nb: *x\nc: &s text\nd: *s\n*s : key from alias\n");
  EXPECT_TRUE(v["b"] == v["a"]);
  EXPECT_TRUE(v["d"] == Value("text"));
  EXPECT_TRUE(v["text"] == Value("key from alias"));
  v["b"]["k"].push(Value(3));
  EXPECT_EQ(v["a"]["k"].size(), 2u);
}

TEST(YAML, BadTextRaisesTheTypedError) {
  const std::string bad[] = {
      "a: [unclosed",
      "a: b\n c: d\n  - e",
      "v: !!binary a*b=\n",       // not Base64
      "v: !!binary aGk\n",        // not padded
      "v: !!binary \"aG==k\"\n",  // data after padding
      "a: *nothing\n",            // an alias before any anchor
      "a: &x [*x]\n",             // an alias inside its own anchor
      "\xff\xfe"
      "a\0:\0 \0b\0",  // UTF-16 that is cut short
  };
  for (const auto& t : bad) EXPECT_THROW(YAML::Load(t), Tavrin::Exception) << t;
}

// The inputs found by fault runs: each once made the process fail instead of raising.
TEST(YAML, HostileTextsFoundByFaultRunsRaiseTypedErrors) {
  // A byte above 0x7F inside a !!binary scalar (once a crash in the parser's Base64 decoder).
  const std::string binary("---\naMe:in: !!binary a\xc7VsbG8=\n", 31);
  // One comma (once an allocation without bound): in a child whose address space is limited to
  // what it has plus 1 GiB, so a runaway ends in that child.
  for (const std::string& text : {std::string(","), binary}) {
    pid_t pid = Tavrin::Test::spawn([&] {
      std::ifstream statm("/proc/self/statm");
      unsigned long pages = 0;
      statm >> pages;
      const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
      rlimit rl{limit, limit};
      setrlimit(RLIMIT_AS, &rl);
      try {
        YAML::Load(text);
        return 1;
      } catch (const Tavrin::Exception&) {
        return 0;
      } catch (const std::bad_alloc&) {
        return 2;
      }
    });
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Tavrin::Test::wait_child(pid), 0)
        << "0: typed error, 1: loaded, 2: out of memory, else a signal";
  }
  // A lone CR came back as nothing.
  EXPECT_TRUE(load_one(YAML::Dump(Value("\r"))) == Value("\r"));
  EXPECT_TRUE(load_one(YAML::Dump(Value::map({{"k", Value("a\r")}}))) == Value::map({{"k", Value("a\r")}}));
}

std::string nested(std::size_t depth, bool flow) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += flow ? "[" : std::string(i * 2, ' ') + "-\n";
  s += flow ? "x" : std::string(depth * 2, ' ') + "x\n";
  for (std::size_t i = 0; flow && i < depth; ++i) s += "]";
  return s;
}

// A chain of anchors, each a list of ten aliases of the one before: 10^levels values.
std::string alias_bomb(int levels, const std::string& leaf) {
  std::string bomb = "l0: &l0 " + leaf + "\n";
  for (int i = 1; i <= levels; ++i) {
    const std::string prev = "*l" + std::to_string(i - 1);
    bomb += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) bomb += (k ? ", " : "") + prev;
    bomb += "]\n";
  }
  return bomb;
}

// Anchors each holding the one before inside ten more lists: 10 * levels deep.
std::string stacked_depth(int levels) {
  std::string text, inner = "x";
  for (int i = 0; i < levels; ++i) {
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " " + std::string(10, '[') + inner +
            std::string(10, ']') + "\n";
    inner = "*a" + std::to_string(i);
  }
  return text;
}

TEST(YAML, LimitsHoldWhileParsing) {
  Tavrin::Local depth(YAML::settings.max_depth, std::size_t(64));
  Tavrin::Local nodes(YAML::settings.max_nodes, std::size_t(100000));
  Tavrin::Local scalar(YAML::settings.max_scalar_bytes, std::size_t(1000));
  Tavrin::Local total(YAML::settings.max_total_bytes, std::size_t(100000));
  struct Case {
    std::string name, text;
    bool loads;
  } cases[] = {
      {"flow nesting at the limit", nested(64, true), true},
      {"flow nesting beyond it", nested(65, true), false},
      {"block nesting at the limit", nested(64, false), true},
      {"block nesting beyond it", nested(65, false), false},
      {"deep flow nesting", std::string(10'000'000, '['), false},
      {"aliases within the node limit", alias_bomb(4, "x"), true},
      {"an alias bomb", alias_bomb(9, "x"), false},
      {"aliases stacking depth within the limit", stacked_depth(6), true},
      {"a long scalar", "a: " + std::string(1001, 'x') + "\n", false},
      {"a long key", std::string(1001, 'x') + ": a\n", false},
      {"a long scalar repeated by aliases", alias_bomb(3, std::string(200, 'x')), false},
      // Each anchor nests the one before ten levels deeper: the depth of what an alias repeats counts.
      {"aliases stacking depth", stacked_depth(7), false},
  };
  for (const auto& c : cases) {
    if (c.loads) {
      EXPECT_NO_THROW(YAML::Load(c.text)) << c.name;
    } else {
      EXPECT_THROW(YAML::Load(c.text), Tavrin::Exception) << c.name;
    }
  }
  // What Load refuses Dump does not write either.
  Value deep = Value("x");
  for (int i = 0; i < 66; ++i) deep = Value::list({deep});
  EXPECT_THROW(YAML::Dump(deep), Tavrin::Exception);
}

}  // namespace
