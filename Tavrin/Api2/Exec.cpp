#include "Tavrin/Api2/Exec.hpp"

#include <cerrno>
#include <cstring>
#include <map>

#include "Tavrin/API.hpp"
#include "Tavrin/API/Analytics.hpp"
#include "Tavrin/APICommon/Persona.hpp"
#include "Tavrin/Api2/Columns.hpp"
#include "Tavrin/Api2/Filter.hpp"
#include "Tavrin/Api2/Paginate.hpp"
#include "Tavrin/Api2/Registry.hpp"
#include "Tavrin/Api2/Sort.hpp"
#include "Tavrin/App.hpp"
#include "Tavrin/Env/Scoped.hpp"
#include "Tavrin/EventHandler.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Exception/Localize.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/JSONAPI.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Shared.hpp"
#include "Tavrin/StringFunc/Case.hpp"

namespace Tavrin::Api2::Exec {

Map STATE;

namespace {

// Found descriptors: module -> function -> descriptor.
std::map<std::string, std::map<std::string, Map, std::less<>>, std::less<>> _Api2_Funcname_Cache;
ProcessStateRegistrar cache_reg("Tavrin::Api2::Exec descriptor cache", [] { clear_cache(); });
ProcessStateRegistrar state_reg("Tavrin::Api2::Exec state", [] { STATE.clear(); });

namespace Acct = API::Account;

void log(std::string_view level, const std::string& text) {
  if (API::services.log) API::services.log(level, text);
}

void set_context(std::string_view module) {
  App::settings.context = StringFunc::Case::ToLower(module);
  TNERROR.erase(App::settings.context);
}

void set_error(const std::string& text) {
  TNERROR.set(App::settings.context, Value(text));
}

std::string text_of(const Map& m, std::string_view key) {
  const Value* v = m.find(key);
  return v ? to_text(*v) : std::string();
}

std::optional<std::string> setting(const Map& descriptor, std::string_view key) {
  const Value* v = descriptor.find(key);
  if (!v || !truthy(*v)) return std::nullopt;
  return to_text(*v);
}

Reply _api2_error() {
  return Reply{Value(), Map{{"event", Value::map({{"result", 0}, {"reason", Value(error_text())}})}}};
}

List flat_pairs(const Map& args) {
  List out;
  out.reserve(args.size() * 2);
  for (const auto& [name, value] : args) {
    out.push_back(Value(name));
    out.push_back(value);
  }
  return out;
}

std::string joined(const List& messages) {
  std::string out;
  for (const auto& m : messages) {
    if (!out.empty()) out += '\n';
    out += to_text(m);
  }
  return out;
}

bool hooks_on() {
  return API::services.hooks || API::services.customEvents || EventHandler::hooks ||
         EventHandler::customEvents;
}

bool engine_runs(const std::string& engine) {
  return engine == DEFAULT_ENGINE || engine.starts_with("array");
}

bool verify_persona(const Map& args) {
  Map record = Acct::checks.load_current_user(Acct::checks.user());
  const Value* workloads = record.find("child_workloads");
  if (!workloads || !truthy(*workloads)) return true;
  const Value* persona = args.find("api2_persona");
  auto refusal = APICommon::Persona::get_expect_parent_error_pieces(persona ? *persona : Value());
  if (!refusal) return true;
  set_error(refusal->message);
  return false;
}

bool verify_requirements(const Map& descriptor) {
  Acct::Requirements req;
  req.needs_role = setting(descriptor, "needs_role");
  req.needs_feature = setting(descriptor, "needs_feature");
  const Value* demo = descriptor.find("allow_demo");
  req.allow_demo = demo && truthy(*demo);
  try {
    Acct::checks.verify_user_meets_requirements(Acct::checks.user(), req);
    return true;
  } catch (const Exception& e) {
    set_error(e.to_locale_string_no_id());
  } catch (...) {
    set_error(get_string_no_id(std::current_exception()));
  }
  return false;
}

// A hook stage; false when the hook refused (the status then holds its reason).
bool run_hook(const decltype(Services::pre_event)& hook, std::string_view stage, std::string_view module,
              std::string_view function, const Map& args, const Value& data, Map& status,
              std::string_view default_message) {
  if (!hooks_on() || !hook) return true;
  HookReply reply = hook(2, stage, module, function, args, data);
  if (!reply.ran) return true;
  const std::string key = std::string(stage) + "event";
  Value record = Value::map({{"result", Value(reply.result ? 1 : 0)}});
  if (!reply.result) {
    if (stage == PRE_STAGE && TNVAR.find("debug") && truthy(*TNVAR.find("debug")))
      log("info", "A hook refused the call of " + std::string(module) + "::" + std::string(function) + ".");
    std::string text = reply.messages.empty() ? API::localize(default_message) : joined(reply.messages);
    set_error(text);
    record["reason"] = Value(text);
  }
  status.set(key, record);
  return reply.result;
}

void gather_analytics(const Map& args, const Map& descriptor, const Value& data, const Map& status,
                      const std::string& full_module, const std::string& func) {
  if (!Acct::checks.analytics_enabled()) return;
  const Value* switch_value = args.find("api2_analytics");
  if (!switch_value || !truthy(*switch_value)) return;
  const Value* control = descriptor.find("analytics");
  if (!control || !control->is_map()) return;
  try {
    Value config = JSON::Load(std::string_view(to_text(*switch_value)));
    const Value* enable = config.find("enable");
    if (!enable || !truthy(*enable)) return;
    const Value* verb = control->find("verb");
    const Value* noun = control->find("noun");
    if (!verb || verb->is_undef())
      throw_exception<Exceptions::InvalidParameter>("The analytics of “[_1]” have no verb.", {Value(func)});
    if (!noun || noun->is_undef())
      throw_exception<Exceptions::InvalidParameter>("The analytics of “[_1]” have no noun.", {Value(func)});
    Value outcome;
    if (const Value* get_result = control->find("get_result")) {
      const Code* fn = as_code(*get_result);
      if (!fn)
        throw_exception<Exceptions::InvalidParameter>("The analytics result of “[_1]” is not callable.",
                                                      {Value(func)});
      outcome = (*fn)(List{data, Value(status)});
    } else if (const Value* event = status.find("event")) {
      if (const Value* r = event->find("result")) outcome = *r;
    }
    Analytics::Operation op(Map{{"verb", *verb},
                                {"noun", *noun},
                                {"status", outcome},
                                {"via", Value("api2")},
                                {"module", Value(full_module)},
                                {"function", Value(func)}});
    if (const Value* get_payload = control->find("get_payload")) {
      const Code* fn = as_code(*get_payload);
      if (!fn)
        throw_exception<Exceptions::InvalidParameter>("The analytics payload of “[_1]” is not callable.",
                                                      {Value(func)});
      auto payload = std::make_shared<Map>();
      (*fn)(List{Value(payload), Value(args)});
      for (const auto& [k, v] : *payload) op.payload().set(k, v);
    }
    op.persist();
  } catch (...) {
    log("info",
        "Analytics of “" + full_module + "::" + func + "” failed: " + get_string(std::current_exception()));
    if (API::_is_sandbox()) throw;
  }
}

void log_api_usage(std::string_view module, std::string_view function) {
  Map record{{"call", Value(std::string(module) + std::string(SEP) + std::string(function))}};
  if (const char* page = std::getenv("SCRIPT_FILENAME")) record.set("page", Value(page));
  if (const char* uri = std::getenv("SCRIPT_URI")) record.set("uri", Value(uri));
  record.set("api_version", Value(API_LOG_VERSION));
  API::services.admin_call("tavrin", "api_logs", "LOG", record);
}

}  // namespace

static HookReply event_handler_reply(const EventHandler::EventOutcome& got) {
  HookReply reply;
  reply.ran = got.ran != 0;
  reply.result = truthy(got.result);
  if (got.messages) reply.messages = *got.messages;
  return reply;
}

Services default_services() {
  Services s;
  s.pre_event = [](int version, std::string_view stage, std::string_view module, std::string_view function,
                   const Map& args, const Value& data) {
    return event_handler_reply(
        EventHandler::pre_event(version, stage, std::string(module), function, Value(args), data));
  };
  s.post_event = [](int version, std::string_view stage, std::string_view module, std::string_view function,
                    const Map& args, const Value& data) {
    return event_handler_reply(
        EventHandler::post_event(version, stage, std::string(module), function, Value(args), data));
  };
  s.call_worker_api2 = [](const std::string& type, std::string_view, std::string_view, const Map&) {
    const std::string text =
        API::localize("This server has no linked node of the type “[_1]”.", {Value(type)});
    set_error(text);
    return Value::map({{"event", Value::map({{"result", 0}, {"reason", Value(text)}})}});
  };
  return s;
}

Services services = default_services();

std::string state_key(std::string_view module, std::string_view func) {
  return std::string(NAMESPACE) + std::string(module) + std::string(SEP) + std::string(func);
}

std::string error_text() {
  const Value* v = TNERROR.find(App::settings.context);
  return v ? to_text(*v) : std::string();
}

void clear_cache() {
  _Api2_Funcname_Cache.clear();
}

std::optional<Map> api2_preexec(std::string_view module, std::string_view function) {
  if (auto m = _Api2_Funcname_Cache.find(module); m != _Api2_Funcname_Cache.end())
    if (auto f = m->second.find(function); f != m->second.end()) return f->second;
  set_context(module);
  if (LoadModule::module_state(std::string(NAMESPACE) + std::string(module)) !=
      LoadModule::ModuleState::Absent)
    LoadModule::loadmodule(module);
  std::string why;
  const Module* mod = Registry::load(module, &why);
  if (!mod && !why.empty())
    log("warn",
        "The API-2 module “" + std::string(NAMESPACE) + std::string(module) + "” failed to load: " + why);
  if (!mod || !mod->api2) {
    set_error(API::localize("The module “[_1]” does not offer API version 2 functions.",
                            {Value(std::string(NAMESPACE) + std::string(module))}));
    return std::nullopt;
  }
  std::optional<Map> found = mod->api2(function);
  if (!found) {
    log("warn", "The API-2 function “" + std::string(function) + "” is not defined in the module “" +
                    std::string(NAMESPACE) + std::string(module) + "”.");
    set_error(API::localize("The function “[_1]” does not exist in the module “[_2]”.",
                            {Value(function), Value(std::string(NAMESPACE) + std::string(module))}));
    return std::nullopt;
  }
  Map descriptor = *found;
  if (!descriptor.contains("func"))
    descriptor.set("func", Value(std::string(FUNC_PREFIX) + std::string(function)));
  if (const Value* engine = descriptor.find("engine"); !engine || !truthy(*engine))
    descriptor.set("engine", Value(DEFAULT_ENGINE));
  _Api2_Funcname_Cache[std::string(module)][std::string(function)] = descriptor;
  return descriptor;
}

Reply api2_exec(std::string_view module, std::string_view function, const Map& descriptor,
                const Value& raw_args) {
  set_context(module);
  const Map args = raw_args.is_map() ? raw_args.as_map() : Map();
  const std::string full_module = std::string(NAMESPACE) + std::string(module);
  std::string func = text_of(descriptor, "func");
  if (!descriptor.contains("func")) func = std::string(FUNC_PREFIX) + std::string(function);
  const std::string full_function = full_module + std::string(SEP) + func;

  if (!verify_persona(args)) return _api2_error();
  if (!verify_requirements(descriptor)) return _api2_error();

  if (auto type = setting(descriptor, "worker_node_type")) {
    Value reply = services.call_worker_api2(*type, module, function, args);
    if (truthy(reply)) {
      Reply out;
      if (reply.is_map()) {
        for (const auto& [k, v] : reply.as_map()) {
          if (k == "data")
            out.data = v;
          else
            out.status.set(k, v);
        }
      }
      return out;
    }
  }

  std::optional<Env::Scoped> password, temp_password;
  if (Acct::checks.needs_remote_pass(module)) {
    password.emplace("REMOTE_PASSWORD", Acct::checks.userpass());
    temp_password.emplace("SESSION_TEMP_PASS", Acct::checks.tempuserpass());
  }

  if (error_text().empty() && JSONAPI::is_json_request() && JSONAPI::has_nested_structures(Value(args)))
    set_error(API::localize("The function “[_1]” does not accept nested arguments.", {Value(full_function)}));
  if (!error_text().empty()) return _api2_error();

  Map status;
  if (!run_hook(services.pre_event, PRE_STAGE, module, function, args, Value(), status,
                DEFAULT_PRE_HOOK_MESSAGE))
    return Reply{Value(), status};

  Local call_state(STATE, Map());

  Value data;
  std::string caught;
  if (engine_runs(text_of(descriptor, "engine"))) {
    const Module* mod = Registry::load(module);
    const Function* fn = nullptr;
    if (mod)
      if (auto it = mod->functions.find(func); it != mod->functions.end()) fn = &it->second;
    if (fn) {
      const Function call = *fn;
      try {
        data = Value(call(flat_pairs(args)));
        status.set("event", Value::map({{"result", 1}}));
      } catch (...) {
        caught = get_string(std::current_exception());
        set_error(caught);
        status.set("event", Value::map({{"result", 0}, {"reason", Value(caught)}}));
      }
    } else {
      set_error(API::localize("The function “[_1]” does not exist.", {Value(full_function)}));
    }
  }
  if (data.is_undef()) {
    const int system_errno = errno;
    std::string names;
    for (const auto& [name, value] : args) names += (names.empty() ? "" : ", ") + name;
    const std::string system_error = system_errno ? std::strerror(system_errno) : "no system error";
    log("warn", full_function + " returned no data (arguments: " + names + "; system error: " + system_error +
                    "; error: " + caught + ")");
    if (error_text().empty())
      set_error(system_errno
                    ? system_error
                    : API::localize("The function “[_1]” returned no data.", {Value(full_function)}));
  } else if (!data.as_list().empty() && data.as_list().front().is_list()) {
    data = data.as_list().front();
  }

  TNVAR.set("last_api2_has_data",
            Value(data.is_list() && !data.as_list().empty() && !data.as_list().front().is_undef() ? 1 : 0));

  if (!run_hook(services.post_event, POST_STAGE, module, function, args, data, status,
                DEFAULT_POST_HOOK_MESSAGE))
    return Reply{data, status};

  const Value* entry = STATE.find(state_key(module, func));
  const Map call = entry && entry->is_map() ? entry->as_map() : Map();
  auto call_value = [&call](std::string_view key) {
    const Value* v = call.find(key);
    return v ? *v : Value();
  };
  auto arg_set = [&args](std::string_view key) {
    const Value* v = args.find(key);
    return v && truthy(*v);
  };
  if (data.is_list()) {
    if (arg_set("api2_columns")) data = Value(Columns::apply(args, data.as_list(), status));
    if (arg_set("api2_filter")) {
      Value before = call_value("records_before_filter");
      status.set("records_before_filter",
                 before.is_undef() ? Value(static_cast<long long>(data.as_list().size())) : before);
      data = Value(Filter::apply(args, data.as_list(), descriptor, call_value("filtered"), status));
    }
    if (arg_set("api2_sort"))
      data = Value(Sort::apply(args, data.as_list(), descriptor, call_value("sorted")));
    if (args.contains("api2_paginate")) {
      // The list may be one the module keeps (the function's list is shared, not copied): the
      // page is cut from the call's own copy, as the other transforms work on theirs.
      if (!truthy(call_value("paginated"))) {
        List page = data.as_list();
        Paginate::setup_pagination_vars(args, page);
        data = Value(std::move(page));
      }
      status.set("paginate", Value(Paginate::get_state()));
    }
  }
  if (Value metadata = call_value("metadata"); !metadata.is_undef()) status.set("metadata", metadata);

  if (const Value* postfunc = descriptor.find("postfunc"))
    if (const Code* fn = as_code(*postfunc))
      (*fn)(List{Value(POSTFUNC_DATA), data, Value(POSTFUNC_ARGS), Value(args)});

  gather_analytics(args, descriptor, data, status, full_module, func);
  if (Acct::checks.api_log_enabled()) log_api_usage(module, function);
  return Reply{data, status};
}

}  // namespace Tavrin::Api2::Exec
