#include "Tavrin/fmlink.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "Tavrin/API/Fileman.hpp"
#include "Tavrin/Cookies.hpp"
#include "Tavrin/ElFinder.hpp"
#include "Tavrin/HTTP/QueryString/Legacy.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Value.hpp"

namespace fmlink {

namespace {

bool webmail_request() {
  const char* w = std::getenv("WEBMAIL");
  return w && Tavrin::to_number(w) == 1;
}

// The request's parameters. The query string is read here; bodies come with the form reader.
Tavrin::Map request_form() {
  const char* qs = std::getenv("QUERY_STRING");
  Tavrin::MapPtr form = Tavrin::HTTP::QueryString::Legacy::legacy_parse_query_string_sr(qs ? qs : "");
  return form ? *form : Tavrin::Map{};
}

void load_cookies() {
  Tavrin::MapPtr cookies = Tavrin::Cookies::get_cookie_hashref();
  Tavrin::API::Fileman::settings.cookie = [cookies](std::string_view name) -> std::optional<std::string> {
    if (!cookies) return std::nullopt;
    const Tavrin::Value* v = cookies->find(name);
    if (!v || v->is_undef()) return std::nullopt;
    return Tavrin::to_text(*v);
  };
}

}  // namespace

int _print(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(1, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a failed write is not reported: the client is gone
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 1;
}

bool run() {
  if (webmail_request()) {
    std::string page = "<!doctype html><html><head><title>" +
                       Tavrin::ElFinder::_maketext("File Manager") + "</title></head><body><p>" +
                       Tavrin::ElFinder::_maketext("The File Manager is not available in the webmail interface.") +
                       "</p></body></html>\n";
    _print("Status: 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\n\r\n" + page);
    return false;
  }
  load_cookies();
  Tavrin::Map request = request_form();
  Tavrin::Map response = Tavrin::ElFinder::execute(request);
  std::string body = Tavrin::JSON::Dump(Tavrin::Value(std::move(response)));
  _print("Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  return true;
}

}  // namespace fmlink
