#include "Tavrin/IxHash.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"

namespace Tavrin {
namespace {

std::vector<std::string> iterate(IxHash& h) {
  std::vector<std::string> keys;
  for (auto k = h.FIRSTKEY(); k; k = h.NEXTKEY()) keys.push_back(*k);
  return keys;
}

class IxHashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IxHash::settings.warn = [this](std::string_view w) { warnings.emplace_back(w); };
  }
  void TearDown() override { IxHash::settings.warn = nullptr; }
  std::vector<std::string> warnings;
};

TEST_F(IxHashTest, OrderThroughStoreDeleteAndRestore) {
  IxHash h;
  EXPECT_EQ(h.Push({"a", 1, "b", 2, "c", 3}), 3u);
  h.STORE("b", 20);
  EXPECT_EQ(iterate(h), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(h.FETCH("b"), Value(20));
  EXPECT_EQ(h.DELETE("b"), Value(20));
  EXPECT_TRUE(h.DELETE("b").is_undef());
  h.STORE("b", 2);
  EXPECT_EQ(iterate(h), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(h.position("c"), 1u);
  EXPECT_EQ(h.position("b"), 2u);
  EXPECT_EQ(h.position("a"), 0u);
  h.STORE(Value(), "empty");
  EXPECT_TRUE(h.EXISTS(""));
  EXPECT_EQ(h.FETCH(""), Value("empty"));
  EXPECT_FALSE(h.EXISTS("zz"));
  h.CLEAR();
  EXPECT_EQ(h.size(), 0u);
  EXPECT_FALSE(h.FIRSTKEY());
  EXPECT_EQ(IxHash::TIEHASH({"x", 1, "y"}).keys(), (std::vector<std::string>{"x", "y"}));
}

TEST_F(IxHashTest, ReadFilters) {
  IxHash h({"t", "<a href=\"x\">'s", "u", "a b/c", "d", "a+b%21", "n", 5});
  struct Case {
    const char* filter;
    Value t, u, d;
  } cases[] = {
      {"none", "<a href=\"x\">'s", "a b/c", "a+b%21"},
      {"html_encode", "&lt;a href=&quot;x&quot;&gt;&#39;s", "a b/c", "a+b%21"},
      {"safe_html_encode", "&lt;a href=&quot;x&quot;&gt;&#39;s", "a b/c", "a+b%21"},
      {"angle_bracket_encode", "&lt;a href=\"x\"&gt;'s", "a b/c", "a+b%21"},
      {"safe_xml_encode", "&lt;a href=&quot;x&quot;&gt;&apos;s", "a b/c", "a+b%21"},
      {"uri_encode", "%3Ca%20href%3D%22x%22%3E%27s", "a%20b%2Fc", "a%2Bb%2521"},
      {"uri_decode", "<a href=\"x\">'s", "a b/c", "a b!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    Local guard(IxHash::settings.Modify, std::string(c.filter));
    EXPECT_EQ(h.FETCH("t"), c.t);
    EXPECT_EQ(h.FETCH("u"), c.u);
    EXPECT_EQ(h.FETCH("d"), c.d);
    EXPECT_TRUE(h.FETCH("absent").is_undef());
    EXPECT_EQ(h.keys(), (std::vector<std::string>{"t", "u", "d", "n"}));  // keys are never filtered
  }
  EXPECT_TRUE(warnings.empty());
}

TEST_F(IxHashTest, UnknownAndDecodingFilters) {
  IxHash h({"k", "<v>"});
  {
    Local guard(IxHash::settings.Modify, std::string("rot13"));
    EXPECT_TRUE(h.FETCH("absent").is_undef());
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(h.FETCH("k"), Value("<v>"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("rot13"), std::string::npos);
  }
  for (const char* f : {"html_decode", "safe_html_decode"}) {
    Local guard(IxHash::settings.Modify, std::string(f));
    EXPECT_THROW(h.FETCH("k"), Exceptions::Generic);
    EXPECT_TRUE(h.FETCH("absent").is_undef());
  }
}

TEST_F(IxHashTest, DebugTraceOfFilteredReads) {
  IxHash h({"short", "<x>", "long", std::string(100, '<')});
  Local filter(IxHash::settings.Modify, std::string("html_encode"));
  Local debug(IxHash::settings.debug_enabled, std::function<bool()>([] { return true; }));
  EXPECT_EQ(h.FETCH("short"), Value("&lt;x&gt;"));
  EXPECT_EQ(h.FETCH("long").as_bytes().size(), 400u);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("short"), std::string::npos);
  EXPECT_EQ(warnings[0].find("bytes"), std::string::npos);
  EXPECT_NE(warnings[1].find("100 bytes"), std::string::npos) << warnings[1];
  EXPECT_NE(warnings[1].find("64"), std::string::npos);
}

}  // namespace
}  // namespace Tavrin
