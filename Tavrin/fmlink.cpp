/*
 * Turns one CGI request into one JSON answer on standard output. run() first settles the webmail
 * refusal, then the root check, and only then reads cookies and the form, so a refused request
 * never reaches the dispatch. The form becomes a map that is both published as Tavrin::FORM and
 * passed to ElFinder, whose result is serialized whole before a byte goes out. _print writes
 * straight to descriptor 1, bypassing stdio buffers.
 */
#include "Tavrin/fmlink.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "Tavrin/ElFinder.hpp"
#include "Tavrin/Finally.hpp"
#include "Tavrin/Form.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Security/Authz.hpp"
#include "Tavrin/Tavrin.hpp"
#include "Tavrin/Value.hpp"

namespace fmlink {

namespace {

bool webmail_request() {
  const char* w = std::getenv("WEBMAIL");
  return w && Tavrin::to_number(w) == 1;
}

// The parsed form as the dispatch's request map, in the form's order.
Tavrin::Map request_map(const Tavrin::Form::FormPtr& form) {
  Tavrin::Map request;
  // A null form gives an empty map, so the dispatch still runs, just without parameters.
  if (!form) return request;
  for (const auto& key : form->keys())
    if (const Tavrin::Value* v = form->raw(key)) request.set(key, *v);
  return request;
}

}  // namespace

int _print(std::string_view text) {
  return _print(text, {});
}

int _print(std::string_view head, std::string_view body) {
  // writev only reads from these buffers, so casting const away is harmless; iovec has no const
  // variant.
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(body.data()), body.size()}};
  iovec* next = parts;
  int count = 2;
  while (count > 0) {
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    ssize_t n = ::writev(1, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a failed write is not reported: the client is gone
    // A short write may end inside either part. With a 60-byte head, a 100-byte body and n = 80,
    // the head is used up and the body advances by 20, leaving 80 for the next round.
    for (auto done = static_cast<std::size_t>(n); done > 0 && count > 0;) {
      std::size_t step = std::min(done, next->iov_len);
      next->iov_base = static_cast<char*>(next->iov_base) + step;
      next->iov_len -= step;
      done -= step;
      if (next->iov_len == 0) {
        ++next;
        --count;
      }
    }
  }
  return 1;
}

bool run() {
  if (webmail_request()) {
    std::string page =
        "<!doctype html><html><head><title>" + Tavrin::ElFinder::_maketext("File Manager") +
        "</title></head><body><p>" +
        Tavrin::ElFinder::_maketext("The File Manager is not available in the webmail interface.") +
        "</p></body></html>\n";
    _print("Status: 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\n\r\n" + page);
    return false;
  }
  Tavrin::Security::Authz::verify_not_root();
  // Upload files that no command moved into place do not outlive the request.
  Tavrin::Finally uploads([] { Tavrin::Form::remove_unconsumed_uploads(); });
  Tavrin::loadcookies();
  Tavrin::Map request = request_map(Tavrin::Form::parseform());
  Tavrin::FORM = request;
  Tavrin::Map response = Tavrin::ElFinder::execute(request);
  // Serializing before printing gives Content-Length its byte count, and an exception up to here
  // leaves standard output empty.
  std::string body = Tavrin::JSON::Dump(Tavrin::Value(std::move(response)));
  _print("Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n",
         body);
  return true;
}

}  // namespace fmlink
