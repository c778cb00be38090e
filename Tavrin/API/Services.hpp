// Tavrin::API::Services: the services around the call frame that other parts of the system
// provide (log lines, the event handler's hooks, linked worker nodes, the privileged API log,
// the locale handle's output context), as replaceable functions with working defaults.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin {
class Args;
class Result;
}  // namespace Tavrin

namespace Tavrin::API {

struct Services {
  // One log line of the frame; level is "info", "warn" or "deprecated". The default writes
  // through the shared logger (Tavrin::Debug) and keeps errno.
  std::function<void(std::string_view level, std::string_view text)> log;

  // The event handler: hooks run only while one of these is switched on.
  bool hooks = false;
  bool customEvents = false;
  // The hooks before and after a call; their truth becomes the call's status.
  std::function<Value(std::string_view module, std::string_view function, Args&, Result&)> pre_api;
  std::function<Value(std::string_view module, std::string_view function, Args&, Result&)> post_api;

  // Runs the call on a linked worker node of the type and gives its result. No worker nodes
  // exist on this server: the default refuses the call.
  std::function<std::shared_ptr<Result>(const std::string& type, std::string_view module,
                                        std::string_view function, const MapPtr& args)>
      call_worker_vemo;

  // Delivers a record to an operation of the privileged administration program. No such
  // program runs here: the default writes the record as an info line of the log.
  std::function<void(std::string_view bin, std::string_view ns, std::string_view function, const Map& record)>
      admin_call;

  // Switches the locale handle to plain output when the locale is set up; the default does
  // nothing (no handle is cached yet).
  std::function<void()> set_locale_context_plain;
};

extern Services services;
Services default_services();

}  // namespace Tavrin::API
