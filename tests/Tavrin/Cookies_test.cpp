#include "Tavrin/Cookies.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "Tavrin/JSON.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin {
namespace {

TEST(Cookies, FromStringTable) {
  struct Case {
    std::optional<std::string_view> text;
    const char* parsed;
  } cases[] = {
      {"s=%41B; t=1", R"({"s":"AB","t":"1"})"},
      {"a=1; a=2", R"({"a":"2"})"},
      {"a=x=y;b=2", R"({"a":"x=y;b=2"})"},
      {"n%20m=%2; flag", R"({"n m":"%2","flag":null})"},
      {"locale=de; showdotfiles=1", R"({"locale":"de","showdotfiles":"1"})"},
      {"", "{}"},
      {std::nullopt, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parsed);
    EXPECT_EQ(JSON::Dump(Value(Cookies::get_cookie_hashref_from_string(c.text))), c.parsed);
  }
}

TEST(Cookies, RequestCookiesAreParsedOncePerProcess) {
  reset_process_state();
  ::setenv("HTTP_COOKIE", "a=1", 1);
  MapPtr first = Cookies::get_cookie_hashref();
  ::setenv("HTTP_COOKIE", "a=2", 1);
  EXPECT_EQ(Cookies::get_cookie_hashref(), first);
  EXPECT_EQ(*first->find("a"), Value("1"));
  EXPECT_EQ(*Cookies::get_cookie_hashref_recache()->find("a"), Value("2"));
  EXPECT_EQ(*Cookies::get_cookie_hashref()->find("a"), Value("2"));
  ::unsetenv("HTTP_COOKIE");
  reset_process_state();
  EXPECT_TRUE(Cookies::get_cookie_hashref()->empty());
}

}  // namespace
}  // namespace Tavrin
