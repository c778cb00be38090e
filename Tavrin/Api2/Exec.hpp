// Tavrin::Api2::Exec: runs one call of the legacy API version 2.
//
// api2_preexec finds the function's descriptor in the module's api2 table (Tavrin/Api2/
// Registry.hpp); api2_exec checks persona and requirements, hands the call to a linked worker
// node when the descriptor asks, runs the event handler's hooks when they are switched on,
// calls the implementing function inside an exception guard, applies the legacy column, filter,
// sort and pagination arguments (api2_columns, api2_filter, api2_sort, api2_paginate), runs the
// descriptor's postfunc, records analytics and the API log, and returns the data with a status
// record. Errors go to the legacy error text of the running module: Tavrin::TNERROR under the
// context (the lower-case module name), which stays set after the call for the caller to read.
//
//   if (auto d = Tavrin::Api2::Exec::api2_preexec("Locale", "numf")) {
//     auto [data, status] = Tavrin::Api2::Exec::api2_exec("Locale", "numf", *d, Value(args));
//   }
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Api2::Exec {

// The product namespace of API-2 modules and the separator of full names.
inline constexpr std::string_view NAMESPACE = "Tavrin::";
inline constexpr std::string_view SEP = "::";
// The implementing function of "listmime" is "api2_listmime" unless the descriptor names one.
inline constexpr std::string_view FUNC_PREFIX = "api2_";
// The engine that runs the implementing function (as does any engine beginning with "array").
inline constexpr std::string_view DEFAULT_ENGINE = "hasharray";
// The hook stages, and the message of a refusing hook that gave none.
inline constexpr std::string_view PRE_STAGE = "pre";
inline constexpr std::string_view POST_STAGE = "post";
inline constexpr std::string_view DEFAULT_PRE_HOOK_MESSAGE = "A hook refused the call.";
inline constexpr std::string_view DEFAULT_POST_HOOK_MESSAGE = "A hook reported a failure after the call.";
// The names under which postfunc receives the data and the arguments.
inline constexpr std::string_view POSTFUNC_DATA = "dataref";
inline constexpr std::string_view POSTFUNC_ARGS = "argref";
// The version label of the API log.
inline constexpr std::string_view API_LOG_VERSION = "api2.0";

// What an event handler hook answers: whether it ran, its result and its messages.
struct HookReply {
  bool ran = false;
  bool result = true;
  List messages;
};

// The services of other parts of the system, replaceable (tests, the event handler).
struct Services {
  // The event handler's hooks around the call: (API version 2, stage, module, function,
  // arguments, data). The default runs nothing.
  std::function<HookReply(int version, std::string_view stage, std::string_view module,
                          std::string_view function, const Map&args, const Value&data)>
      pre_event, post_event;
  // Runs the call on a linked worker node and gives its reply (a map with data and the status
  // fields), or an undefined value. No worker nodes exist on this server: the default replies
  // with a failed event.
  std::function<Value(const std::string& type, std::string_view module, std::string_view function,
                      const Map& args)>
      call_worker_api2;
};
extern Services services;
Services default_services();

// The call state by state key, filled during a call by Tavrin::API::wrap_deprecated: each entry
// holds records_before_filter, filtered, sorted, paginated and optionally metadata. Emptied for
// each call and restored afterwards.
extern Map STATE;
// The state key of an implementing function: "Tavrin::<module>::<func>".
std::string state_key(std::string_view module, std::string_view func);

// The data (a list, or undefined) and the status record of a call.
struct Reply {
  Value data;
  Map status;
};

// The function's descriptor (a copy, with func and engine filled in), or nothing after setting
// the module's error text. Found descriptors are cached for the process.
std::optional<Map> api2_preexec(std::string_view module, std::string_view function);
// Runs the call (see the header comment). Arguments that are not a map count as an empty map.
Reply api2_exec(std::string_view module, std::string_view function, const Map& descriptor, const Value& args);

// The error text of the running module (Tavrin::TNERROR under the context), "" when none.
std::string error_text();
// Forgets the cached descriptors.
void clear_cache();

}  // namespace Tavrin::Api2::Exec
