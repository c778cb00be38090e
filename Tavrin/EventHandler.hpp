// Tavrin::EventHandler: the bridge between the API call frames and the hook runner.
//
// The call frame runs pre_api before an API function and post_api after it; the legacy API-2
// executor runs pre_event and post_event around a legacy call. Each builds a hook context and
// data record, lets Tavrin::Hooks::hook run the registered hooks of that event and stage, and
// calls the site's custom event handler when one is installed. Nothing runs until
// EventHandler_init has switched the handler on; the switches then hold for the process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin {
class Args;
class Result;
}  // namespace Tavrin

namespace Tavrin::EventHandler {

inline constexpr std::string_view VERSION = "4.0";
// The hook category of API calls; EventHandler_init looks for its registrations.
inline constexpr std::string_view CATEGORY = "Tavrin";
// Event names: "Api3::<module>::<function>" and "Api<version>::<module>::<event>".
inline constexpr std::string_view API3_EVENT_PREFIX = "Api3::";
inline constexpr std::string_view LEGACY_EVENT_PREFIX = "Api";
inline constexpr std::string_view EVENT_SEPARATOR = "::";
inline constexpr std::string_view PRE_STAGE = "pre";
inline constexpr std::string_view POST_STAGE = "post";
// The members of the hook data record.
inline constexpr std::string_view DATA_ARGS = "args";
inline constexpr std::string_view DATA_RESULT = "result";
inline constexpr std::string_view DATA_USER = "user";
// Keys of the map that _cahashref makes of positional arguments.
inline constexpr std::string_view POSITIONAL_KEY_PREFIX = "param";
// The custom event handler module and the file that marks it installed (below the paths root).
inline constexpr std::string_view CUSTOM_MODULE = "Tavrin::CustomEventHandler";
inline constexpr std::string_view CUSTOM_HANDLER_FILE = "/usr/local/tavrin/Tavrin/CustomEventHandler.pm";

// Hooks are to be run (hook debugging is on, or the category has registrations).
extern int hooks;
// A custom event handler or hook registrations are present.
extern int customEvents;

// One call of the custom handler's event function. From the current API `args` and `result`
// are the call's objects (and `arguments`, `data` undefined); from the legacy path `arguments`
// and `data` are the caller's values (and the pointers null).
struct CustomEvent {
  int api_version = 3;
  std::string stage;
  std::string module;
  std::string name;
  Args* args = nullptr;
  Result* result = nullptr;
  Value arguments;
  Value data;
};

struct Settings {
  // The custom handler's event function; its load step installs it. Only the truth of its
  // value counts, and post_api hands the value back unchanged.
  std::function<Value(const CustomEvent&)> custom_event;
};
extern Settings settings;

// Sets the switches: hook debugging on, the custom handler (loaded when its file is a plain
// file owned by root and writable by nobody else) and the category's registrations. Returns 1.
int EventHandler_init();

// Runs the pre-stage hooks and then the custom handler; 1 lets the call go on, 0 stops it.
int pre_api(std::string_view module, std::string_view function, Args& args, Result& result);
// Runs the post-stage hooks (their status is ignored); the custom handler's value, else 1.
Value post_api(std::string_view module, std::string_view function, Args& args, Result& result);
// Runs the hooks of one stage of a current-API call and routes their messages into the result:
// "INFO:", "WARN:" and "ERROR:" prefixes choose the kind; other texts are messages when the
// status is true, errors when it is false. Returns the hooks' status.
int _vemo_std_hook(std::string_view module, std::string_view function, Args& args, Result& result,
                   std::string_view stage);

struct EventOutcome {
  int ran = 0;                   // the custom handler or the hooks ran
  Value result = Value(1);       // the status
  std::optional<List> messages;  // the hooks' messages, when the hooks ran
};
// A legacy-API event: the custom handler (when present) and then the hooks (when on and the
// status is still true). `module` undefined counts as the empty name.
EventOutcome _event(int api_version, std::string_view type, const std::optional<std::string>& module,
                    std::string_view event, const Value& cfgref, const Value& dataref);
EventOutcome pre_event(int api_version, std::string_view type, const std::optional<std::string>& module,
                       std::string_view event, const Value& cfgref, const Value& dataref);
EventOutcome post_event(int api_version, std::string_view type, const std::optional<std::string>& module,
                        std::string_view event, const Value& cfgref, const Value& dataref);
EventOutcome event(int api_version, std::string_view type, const std::optional<std::string>& module,
                   std::string_view event, const Value& cfgref, const Value& dataref);

// API version 1 with a list: _cahashref of its elements; otherwise cfgref unchanged.
Value _get_cfgref_arg(int api_version, const Value& cfgref);
// The first item when it is a map; else a map of "param0", "param1", ... to the items.
Value _cahashref(const List& items);

// Switches everything off again (tests; part of Tavrin::reset_process_state).
void reset();

}  // namespace Tavrin::EventHandler
