/*
 * Compares the legacy parser's result as JSON text, so the order of the keys counts as well as the
 * values. Repeated names are numbered from 0: a second a becomes a-0.
 */
#include <gtest/gtest.h>

#include "Tavrin/HTTP/QueryString/Legacy.hpp"
#include "Tavrin/JSON.hpp"

namespace Tavrin {
namespace {

// A name without an equals sign gives null, while x= gives an empty string.
TEST(LegacyQueryString, Table) {
  struct Case {
    const char* query;
    const char* parsed;  // the map as JSON, in its own order
  } cases[] = {
      {"a=1&a=2&a=3", R"({"a":"1","a-0":"2","a-1":"3"})"},
      {"a+b=c%20d", R"({"a b":"c d"})"},
      {"flag&x=", R"({"flag":null,"x":""})"},
      {"x=1=2&y", R"({"x":"1=2","y":null})"},
      {"a=1&&b=2&&", R"({"a":"1","":null,"b":"2"})"},
      {"&a=1", R"({"":null,"a":"1"})"},
      {"", "{}"},
      {"&&&", "{}"},
      {"k=%FF%00", "{\"k\":\"\xFF\\u0000\"}"},
      {"z=1&b=2&z=3&b=4", R"({"z":"1","b":"2","z-0":"3","b-0":"4"})"},
      {"a%3D=1", R"({"a=":"1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(JSON::Dump(Value(HTTP::QueryString::Legacy::legacy_parse_query_string_sr(c.query))), c.parsed);
  }
}

}  // namespace
}  // namespace Tavrin
