#include <gtest/gtest.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/YAML.hpp"

using Tavrin::List;
using Tavrin::Value;

namespace {

TEST(YAML, RoundTripKeepsTypesAndBytes) {
  Value data = Value::map({
      {"int", Value(42)},
      {"negative", Value(-7)},
      {"double", Value(1.5)},
      {"true", Value(true)},
      {"undef", Value()},
      {"looks like int", Value("123")},
      {"looks like bool", Value("true")},
      {"looks like null", Value("~")},
      {"empty", Value("")},
      {"leading zero", Value("007")},
      {"text", Value("plain words: with colon # and hash")},
      {"multi", Value("line one\nline two\n")},
      {"control", Value(std::string("a\x01\tb\r", 5))},
      {"unicode", Value("caf\xc3\xa9 \xe2\x82\xac")},
      {"latin1", Value("caf\xe9")},
      {"raw bytes", Value(std::string("\xff\xfe\x00\x80", 4))},
      {std::string("key \xff"), Value("non-UTF-8 key")},
      {"list", Value::list({Value(1), Value("two"), Value::list(), Value::map()})},
      {"nested", Value::map({{"a", Value::map({{"b", Value("c")}})}})},
  });
  std::string text = Tavrin::YAML::Dump(data);
  EXPECT_EQ(text.rfind("---", 0), 0u);
  EXPECT_EQ(text.find("\xef\xbf\xbd"), std::string::npos) << "no replacement characters";
  List docs = Tavrin::YAML::Load(text);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0] == data) << text;
}

TEST(YAML, DocumentsScalarsAndErrors) {
  List docs = Tavrin::YAML::Load("--- {a: 1}\n--- [x, 'y', \"1\", 1, ~, 0x10, 1e3]\n");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_TRUE(docs[0] == Value::map({{"a", Value(1)}}));
  EXPECT_TRUE(docs[1] == Value::list({Value("x"), Value("y"), Value("1"), Value(1), Value(), Value("0x10"), Value("1e3")}));
  EXPECT_THROW(Tavrin::YAML::Load("a: [unclosed"), Tavrin::Exception);
  EXPECT_TRUE(Tavrin::YAML::Load("").empty());
}

TEST(YAML, AliasExpansionIsBounded) {
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  std::string prev = "a";
  for (int i = 0; i < 8; ++i) {
    std::string name = "l" + std::to_string(i);
    bomb += name + ": &" + name + " [*" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" +
            prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + "]\n";
    prev = name;
  }
  Tavrin::Local limit(Tavrin::YAML::settings.max_nodes, std::size_t(100000));
  EXPECT_THROW(Tavrin::YAML::Load(bomb), Tavrin::Exception);
}

}  // namespace
