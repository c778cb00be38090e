// The connector as a CGI program: one header block with the body's length, then the body.
#include <gtest/gtest.h>

#include "tests/support/Run.hpp"

using Tavrin::Test::run_program;

namespace {

struct Answer {
  std::string headers, body;
  int exit_code;
  std::string err;
};

Answer request(std::map<std::string, std::string> env) {
  env.emplace("GATEWAY_INTERFACE", "CGI/1.1");
  env.emplace("REQUEST_METHOD", "GET");
  auto r = run_program({.argv = {TAVRIN_CONNECTOR_TEST}, .env = env});
  auto split = r.out.find("\r\n\r\n");
  if (split == std::string::npos) return {r.out, "", r.exit_code, r.err};
  return {r.out.substr(0, split + 2), r.out.substr(split + 4), r.exit_code, r.err};
}

std::string content_length(const std::string& headers) {
  auto at = headers.find("Content-Length: ");
  if (at == std::string::npos) return "";
  return headers.substr(at + 16, headers.find("\r\n", at) - at - 16);
}

}  // namespace

TEST(Connector, UnknownOrMissingCommandAnswersJson) {
  for (const char* qs : {"", "cmd=", "cmd=Open", "cmd=rm&target=x"}) {
    Answer a = request({{"QUERY_STRING", qs}});
    EXPECT_EQ(a.exit_code, 0) << qs << ": " << a.err;
    EXPECT_NE(a.headers.find("Content-Type: application/json"), std::string::npos) << a.headers;
    EXPECT_EQ(a.body, "{\"error\":\"errUnknownCmd\"}") << qs;
    EXPECT_EQ(content_length(a.headers), std::to_string(a.body.size()));
  }
  Answer dim = request({{"QUERY_STRING", "cmd=dim&target=abc"}});
  EXPECT_EQ(dim.body, "{\"dim\":\"unavailable\"}");
}

TEST(Connector, WebmailIsRefusedWithStatus14) {
  Answer a = request({{"QUERY_STRING", "cmd=open&init=1"}, {"WEBMAIL", "1"}});
  EXPECT_EQ(a.exit_code, 14);
  EXPECT_NE(a.headers.find("text/html"), std::string::npos);
  EXPECT_EQ(content_length(a.headers), std::to_string(a.body.size()));
  EXPECT_NE(a.body.find("not available"), std::string::npos);
  for (const char* w : {"0", "", "2", "x1"}) {
    Answer other = request({{"QUERY_STRING", "cmd=dim"}, {"WEBMAIL", w}});
    EXPECT_EQ(other.exit_code, 0) << w;
    EXPECT_EQ(other.body, "{\"dim\":\"unavailable\"}") << w;
  }
}
