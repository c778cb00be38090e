/*
 * Checks how a JSON request body is recognised and read in a CGI-style process, where the content
 * type and length come from environment variables. The tests set both through Env and pass the
 * body as an in-memory handle to parsejson, which returns a map or raises.
 */
#include "Tavrin/JSONAPI.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"

namespace Tavrin {
namespace {

// A null argument removes the variable. The destructor unsets both rather than restoring older
// values, so no case sees the settings of the one before.
struct Env {
  Env(const char* type, const char* length) {
    type ? setenv("CONTENT_TYPE", type, 1) : unsetenv("CONTENT_TYPE");
    length ? setenv("CONTENT_LENGTH", length, 1) : unsetenv("CONTENT_LENGTH");
  }
  ~Env() {
    unsetenv("CONTENT_TYPE");
    unsetenv("CONTENT_LENGTH");
  }
};

Handle body(const std::string& text) {
  return Handle::memory(std::make_shared<std::string>(text));
}

// The type must match exactly: a charset parameter or different letter case makes the answer
// false.
TEST(JSONAPI, IsJSONRequest) {
  struct Case {
    const char* type;
    bool json;
  } cases[] = {{"application/json", true},
               {"application/json; charset=utf-8", false},
               {"Application/JSON", false},
               {"text/plain", false},
               {nullptr, false}};
  for (const auto& c : cases) {
    Env env(c.type, nullptr);
    EXPECT_EQ(JSONAPI::is_json_request(), c.json) << (c.type ? c.type : "(unset)");
  }
}

TEST(JSONAPI, HasNestedStructures) {
  // Undefined counts as a plain value. An empty list or map already counts as nested, as the next
  // lines show.
  EXPECT_FALSE(JSONAPI::has_nested_structures(Value::map({{"a", "x"}, {"b", 2}, {"c", Value()}})));
  EXPECT_TRUE(JSONAPI::has_nested_structures(Value::map({{"a", "x"}, {"b", Value::list()}})));
  EXPECT_TRUE(JSONAPI::has_nested_structures(Value::map({{"m", Value::map()}})));
  EXPECT_THROW(JSONAPI::has_nested_structures(Value::list()), Exceptions::Generic);
}

TEST(JSONAPI, ParseJSONBody) {
  {
    Env env("application/json", "43");
    // The length of 43 ends at the closing brace, so "trailing" is never decoded. Keys starting
    // with __tv_ are dropped at the top level and kept in inner maps.
    Handle in = body(R"({"a":1,"__tv_secret":2,"b":{"__tv_kept":3}}trailing)");
    MapPtr m = JSONAPI::parsejson(in);
    EXPECT_EQ(JSON::Dump(Value(m)), R"({"a":1,"b":{"__tv_kept":3}})");
  }
  {
    Env env("application/json", nullptr);  // no length: the default document
    Handle in = body("[1]");
    // The body is a list, which would raise if it were decoded, so the empty map shows that it was
    // ignored.
    EXPECT_TRUE(JSONAPI::parsejson(in)->empty());
  }
  {
    Env env("application/json", "100");  // a body that ends early is decoded as it came
    Handle in = body(R"({"x":true})");
    EXPECT_EQ(JSON::Dump(Value(JSONAPI::parsejson(in))), R"({"x":true})");
  }
  {
    Env env("application/json", "3");
    Handle in = body("[1]");
    EXPECT_THROW(JSONAPI::parsejson(in), Exceptions::Generic);  // not a map
  }
  {
    Env env("application/json", "4");
    Handle in = body("{bad");
    EXPECT_THROW(JSONAPI::parsejson(in), Exceptions::JSONParseError);
  }
  {
    Env env("text/plain", "2");
    // The body itself is a valid empty map, so the content type alone causes the error.
    Handle in = body("{}");
    EXPECT_THROW(JSONAPI::parsejson(in), Exceptions::Generic);
  }
  {
    Env env("application/json", "999999999999");
    // The declared length is checked against this cap, so the call fails although the real body
    // has two bytes.
    Local cap(JSONAPI::settings.max_body_length, std::size_t{1000});
    Handle in = body("{}");
    EXPECT_THROW(JSONAPI::parsejson(in), Exceptions::Generic);
  }
}

}  // namespace
}  // namespace Tavrin
