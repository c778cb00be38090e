#include "Tavrin/API/Services.hpp"

#include <unistd.h>

#include <ctime>

#include "Tavrin/API/Caught.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::API {

namespace {

void log_to_stderr(std::string_view level, std::string_view text) {
  ErrnoGuard keep;
  time_t t = now();
  struct tm tm {};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::string line = "[" + std::string(stamp) + " +0000] " + std::string(level) + " [tavrin] " + std::string(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(2, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

Services default_services() {
  Services s;
  s.log = log_to_stderr;
  s.call_worker_vemo = [](const std::string& type, std::string_view, std::string_view, const MapPtr&) {
    auto r = std::make_shared<Result>();
    r->error("This server has no linked node of the type “[_1]”.", {Value(type)});
    r->status(Value(0));
    return r;
  };
  s.admin_call = [](std::string_view bin, std::string_view ns, std::string_view function, const Map& record) {
    services.log("info", std::string(bin) + "/" + std::string(ns) + "/" + std::string(function) + ": " +
                             JSON::canonical_dump(Value(record)));
  };
  s.set_locale_context_plain = [] {};
  return s;
}

Services services = default_services();

}  // namespace Tavrin::API
