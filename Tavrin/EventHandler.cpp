#include "Tavrin/EventHandler.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "Tavrin/Args.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Hooks.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/Shared.hpp"

namespace Tavrin::EventHandler {

int hooks = 0;
int customEvents = 0;
Settings settings;

namespace {

int customEventHandler = 0;

LoadModule::ModuleRegistrar module("Tavrin::EventHandler", {.load = [] {}});
ProcessStateRegistrar state("Tavrin::EventHandler switches", [] { reset(); });

// The custom handler is site code that runs inside every API call: only a file that root
// installed and nobody else can change marks it as present.
bool custom_handler_installed() {
  const std::string file = Paths::rooted(CUSTOM_HANDLER_FILE);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    Debug::log_warn("The custom event handler “" + file +
                    "” is ignored: it must be owned by root and writable by nobody else.");
    return false;
  }
  return true;
}

// The account of the request, through the account context's port (no account before it is set).
Value user_value() {
  std::string name = API::Account::checks.user();
  return name.empty() ? Value() : Value(std::move(name));
}

Map context_for(std::string event, std::string_view stage) {
  return Map{{"category", Value(CATEGORY)},
             {"event", Value(std::move(event))},
             {"stage", Value(stage)},
             {"escalateprivs", Value(1)}};
}

// The text after a prefix and the white space that follows it, when the text begins with it.
std::optional<std::string> after_prefix(const std::string& text, std::string_view prefix) {
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::size_t i = prefix.size();
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return text.substr(i);
}

Value call_custom(const CustomEvent& ev) {
  return settings.custom_event(ev);
}

// The module loader's report that a module of the localisation data is not in the program.
bool is_missing_locale_module(const std::string& error) {
  return error.find("(Tavrin/Locale/") != std::string::npos &&
         error.find("is not part of this program") != std::string::npos;
}

}  // namespace

void reset() {
  hooks = 0;
  customEvents = 0;
  customEventHandler = 0;
}

int EventHandler_init() {
  Tavrin::NEEDSREMOTEPASS.set("EventHandler", Value(1));
  if (Debug::debug_hooks_value() != 0) hooks = 1;
  if (custom_handler_installed()) {
    try {
      LoadModule::load_named_module(CUSTOM_MODULE);
      if (settings.custom_event) {
        customEventHandler = 1;
        customEvents = 1;
      }
    } catch (...) {
    }
  }
  if (Hooks::hooks_exist_for_category(Value(CATEGORY))) {
    hooks = 1;
    customEvents = 1;
  }
  return 1;
}

int _vemo_std_hook(std::string_view module, std::string_view function, Args& args, Result& result,
                   std::string_view stage) {
  Map context = context_for(std::string(API3_EVENT_PREFIX) + std::string(module) +
                                std::string(EVENT_SEPARATOR) + std::string(function),
                            stage);
  const MapPtr& raw_args = args.get_raw_args_hr();
  const Value data(Map{{std::string(DATA_ARGS), raw_args ? Value(raw_args) : Value()},
                       {std::string(DATA_RESULT), result.data()},
                       {std::string(DATA_USER), user_value()}});
  auto [status, messages] = Hooks::hook(context, data);
  for (const auto& m : messages) {
    const std::string text = to_text(m);
    if (auto rest = after_prefix(text, "INFO:")) {
      result.raw_message(Value(*rest));
    } else if (auto rest = after_prefix(text, "WARN:")) {
      result.raw_warning(Value(*rest));
    } else if (auto rest = after_prefix(text, "ERROR:")) {
      result.raw_error(Value(*rest));
    } else if (status) {
      result.raw_message(m);
    } else {
      result.raw_error(m);
    }
  }
  return status;
}

int pre_api(std::string_view module, std::string_view function, Args& args, Result& result) {
  Value status(_vemo_std_hook(module, function, args, result, PRE_STAGE));
  if (customEventHandler && truthy(status)) {
    status = call_custom({.api_version = 3,
                          .stage = std::string(PRE_STAGE),
                          .module = std::string(module),
                          .name = std::string(function),
                          .args = &args,
                          .result = &result});
  }
  return truthy(status) ? 1 : 0;
}

Value post_api(std::string_view module, std::string_view function, Args& args, Result& result) {
  _vemo_std_hook(module, function, args, result, POST_STAGE);
  if (customEventHandler) {
    return call_custom({.api_version = 3,
                        .stage = std::string(POST_STAGE),
                        .module = std::string(module),
                        .name = std::string(function),
                        .args = &args,
                        .result = &result});
  }
  return Value(1);
}

EventOutcome _event(int api_version, std::string_view type, const std::optional<std::string>& module_in,
                    std::string_view event_name, const Value& cfgref, const Value& dataref) {
  const std::string module = module_in.value_or("");
  std::string lower = module;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!module.empty()) {
    if (const Value* err = Tavrin::TNERROR.find(lower); err && truthy(*err)) {
      const std::string text = to_text(*err);
      if (!is_missing_locale_module(text))
        Debug::log_warn("Legacy API call error: " + module + "::" + std::string(event_name) + ": " + text);
    }
  }

  EventOutcome out;
  if (customEvents && customEventHandler) {
    out.ran = 1;
    out.result = call_custom({.api_version = api_version,
                              .stage = std::string(type),
                              .module = lower,
                              .name = std::string(event_name),
                              .arguments = _get_cfgref_arg(api_version, cfgref),
                              .data = dataref});
  }
  if (hooks && truthy(out.result)) {
    out.ran = 1;
    Map context = context_for(std::string(LEGACY_EVENT_PREFIX) + std::to_string(api_version) +
                                  std::string(EVENT_SEPARATOR) + module + std::string(EVENT_SEPARATOR) +
                                  std::string(event_name),
                              type);
    const Value data(Map{{std::string(DATA_ARGS), cfgref},
                         {std::string(DATA_RESULT), dataref},
                         {std::string(DATA_USER), user_value()}});
    auto [status, messages] = Hooks::hook(context, data);
    out.result = Value(status);
    out.messages = std::move(messages);
  }
  return out;
}

EventOutcome pre_event(int v, std::string_view type, const std::optional<std::string>& module,
                       std::string_view ev, const Value& cfgref, const Value& dataref) {
  return _event(v, type, module, ev, cfgref, dataref);
}
EventOutcome post_event(int v, std::string_view type, const std::optional<std::string>& module,
                        std::string_view ev, const Value& cfgref, const Value& dataref) {
  return _event(v, type, module, ev, cfgref, dataref);
}
EventOutcome event(int v, std::string_view type, const std::optional<std::string>& module,
                   std::string_view ev, const Value& cfgref, const Value& dataref) {
  return _event(v, type, module, ev, cfgref, dataref);
}

Value _get_cfgref_arg(int api_version, const Value& cfgref) {
  if (api_version == 1 && cfgref.is_list()) return _cahashref(cfgref.as_list());
  return cfgref;
}

Value _cahashref(const List& items) {
  if (!items.empty() && items.front().is_map()) return items.front();
  Map out;
  for (std::size_t i = 0; i < items.size(); ++i)
    out.set(std::string(POSITIONAL_KEY_PREFIX) + std::to_string(i), items[i]);
  return Value(std::move(out));
}

}  // namespace Tavrin::EventHandler
