#include "Tavrin/API/Services.hpp"

#include "Tavrin/API/Caught.hpp"
#include "Tavrin/Args.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/EventHandler.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Result.hpp"

namespace Tavrin::API {

namespace {

// Through the shared logger, which keeps errno.
void log_line(std::string_view level, std::string_view text) {
  if (level == "warn")
    Debug::log_warn(text);
  else if (level == "deprecated")
    Debug::log_deprecated(text);
  else
    Debug::log_info(text);
}

}  // namespace

Services default_services() {
  Services s;
  s.log = log_line;
  s.pre_api = [](std::string_view module, std::string_view function, Args& args, Result& result) {
    return Value(EventHandler::pre_api(module, function, args, result));
  };
  s.post_api = [](std::string_view module, std::string_view function, Args& args, Result& result) {
    return EventHandler::post_api(module, function, args, result);
  };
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
