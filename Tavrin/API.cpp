#include "Tavrin/API.hpp"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>

#include "Tavrin/API/Analytics.hpp"
#include "Tavrin/API/Caught.hpp"
#include "Tavrin/APICommon/Persona.hpp"
#include "Tavrin/Api2/Exec.hpp"
#include "Tavrin/Api2/Filter.hpp"
#include "Tavrin/Api2/Paginate.hpp"
#include "Tavrin/Api2/Sort.hpp"
#include "Tavrin/App.hpp"
#include "Tavrin/AppSafe.hpp"
#include "Tavrin/Autodie.hpp"
#include "Tavrin/Carp.hpp"
#include "Tavrin/Encoder/Tiny.hpp"
#include "Tavrin/Env/Scoped.hpp"
#include "Tavrin/EventHandler.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/IxHash.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/JSONAPI.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Locale/Context.hpp"
#include "Tavrin/Parser/Vars.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Records.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/Shared.hpp"
#include "Tavrin/StringFunc/Case.hpp"

namespace Tavrin::API {

namespace {

// The located functions, by "Tavrin::API::<module>::<function>".
std::map<std::string, Function, std::less<>> function_cache;
ProcessStateRegistrar cache_reg("Tavrin::API function cache", [] { function_cache.clear(); });

constexpr std::string_view SEP = "::";
constexpr std::string_view SANDBOX_MARKER = "/var/tavrin/dev_sandbox";

std::string full_name(std::string_view module) {
  return std::string(NAMESPACE) + std::string(module);
}

// The module's function, if the module is built and has it.
const Function* find_function(std::string_view module, std::string_view function) {
  const Module* m = Registry::loaded(module);
  if (!m) return nullptr;
  auto it = m->functions.find(function);
  return it == m->functions.end() ? nullptr : &it->second;
}

const Table* table_of(std::string_view module) {
  const Module* m = Registry::loaded(module);
  return m && m->table ? &*m->table : nullptr;
}

bool _handle_eval_fail(Result& result, const Value& error) {
  result.raw_error(Value(caught_error_text(error)));
  result.status(Value(0));
  return false;
}

std::shared_ptr<Result> _init_execute(std::string_view module, std::string_view function) {
  auto result = std::make_shared<Result>();
  if (!_function_is_safe(function)) {
    services.log("warn", "The API function name “" + std::string(function) + "” is not valid.");
    result->error("The function name “[_1]” is not valid.", {Value(function)});
    result->status(Value(0));
  } else if (!find_function(module, function)) {
    try {
      Registry::load(full_name(module));
    } catch (...) {
      const std::string why = get_string_no_id(std::current_exception());
      services.log("warn", "The API module “" + full_name(module) + "” failed to load: " + why);
      result->error("The system failed to load the module “[_1]” because of an error: [_2]",
                    {Value(module), Value(why)});
      result->status(Value(0));
    }
  }
  return result;
}

bool _verify_persona(const Map& args, Result& result) {
  Map record = Account::checks.load_current_user(Account::checks.user());
  const Value* workloads = record.find("child_workloads");
  if (!workloads || !truthy(*workloads)) return true;
  const Value* persona = args.find("api.persona");
  auto refusal = APICommon::Persona::get_expect_parent_error_pieces(persona ? *persona : Value());
  if (!refusal) return true;
  result.data(refusal->payload);
  result.raw_error(Value(refusal->message));
  result.status(Value(0));
  return false;
}

void _verify_requirements(Result& result, std::string_view function, const Table* table) {
  const FunctionEntry* entry = table ? table->entry(std::string(function)) : nullptr;
  Account::Requirements req;
  req.needs_role =
      table && table->_needs_role ? table->_needs_role : (entry ? entry->needs_role : std::nullopt);
  req.needs_feature =
      table && table->_needs_feature ? table->_needs_feature : (entry ? entry->needs_feature : std::nullopt);
  req.allow_demo = entry && entry->allow_demo;
  if (!req.needs_role && !req.needs_feature && req.allow_demo) return;
  try {
    Account::checks.verify_user_meets_requirements(Account::checks.user(), req);
  } catch (const Exception& e) {
    result.raw_error(Value(e.to_locale_string_no_id()));
    result.status(Value(0));
  } catch (...) {
    _handle_eval_fail(result, caught_error_value(std::current_exception()));
  }
}

std::shared_ptr<Result> _delegate_to_worker_if_defined(const Table* table, std::string_view module,
                                                       std::string_view function, const MapPtr& args) {
  if (!table) return nullptr;
  std::optional<std::string> type = table->_worker_node_type;
  if (!type)
    if (const FunctionEntry* e = table->entry(std::string(function))) type = e->worker_node_type;
  if (!type) return nullptr;
  return services.call_worker_vemo(*type, module, function, args);
}

bool _safety_check_args(const Map& args, Result& result, std::string_view module, std::string_view function) {
  const Table* table = table_of(module);
  const FunctionEntry* entry = table ? table->entry(std::string(function)) : nullptr;
  if (JSONAPI::is_json_request() && !(entry && entry->requires_json) &&
      JSONAPI::has_nested_structures(Value(args))) {
    result.error("The function “[_1]” does not accept nested arguments.",
                 {Value(std::string(module) + std::string(SEP) + std::string(function))});
    result.status(Value(0));
    return false;
  }
  return true;
}

// How deep a refused specification is shown when its JSON text cannot be made whole.
constexpr std::size_t SPEC_SHOWN_DEPTH = 8;
constexpr std::string_view SPEC_ELIDED = "…";

// The value with every list and map below `depth` levels replaced by an ellipsis.
Value elide_below(const Value& value, std::size_t depth) {
  if (!value.is_list() && !value.is_map()) return value;
  if (depth == 0) return Value(SPEC_ELIDED);
  if (value.is_list()) {
    List out;
    for (const auto& item : value.as_list()) out.push_back(elide_below(item, depth - 1));
    return Value(std::move(out));
  }
  Map out;
  for (const auto& [key, item] : value.as_map()) out.set(key, elide_below(item, depth - 1));
  return Value(std::move(out));
}

// The refused request as shown to the caller: its JSON text, or, when that cannot be made (too
// deeply nested, an object without a JSON form), a shortened one, so that the report itself
// never fails the call.
std::string describe_refused(const Value& spec) {
  try {
    return JSON::Dump(spec);
  } catch (...) {
  }
  try {
    return JSON::Dump(elide_below(spec, SPEC_SHOWN_DEPTH));
  } catch (...) {
    return std::string(SPEC_ELIDED);
  }
}

void report_invalid(Result& result, std::string_view kind, const Args::Invalid& invalid) {
  result.message(
      "The system could not apply the [_1] “[_2]”: [_3]",
      {Value(kind), Value(describe_refused(invalid.spec)), Value(caught_error_locale_string(invalid.error))});
}

void _run_module_function(Args& args, Result& result, std::string_view module, std::string_view function) {
  std::optional<Env::Scoped> password, temp_password;
  if (Account::checks.needs_remote_pass(module)) {
    password.emplace("REMOTE_PASSWORD", Account::checks.userpass());
    temp_password.emplace("SESSION_TEMP_PASS", Account::checks.tempuserpass());
  }
  Local context(App::settings.context, StringFunc::Case::ToLower(module));
  const std::string key = full_name(module) + std::string(SEP) + std::string(function);
  const Function* fn = nullptr;
  if (auto it = function_cache.find(key); it != function_cache.end()) {
    fn = &it->second;
  } else if (const Function* found = find_function(module, function)) {
    fn = &function_cache.emplace(key, *found).first->second;
  }
  if (!fn) {
    services.log("warn", "The API function “" + std::string(function) + "” does not exist in the module “" +
                             full_name(module) + "”.");
    result.error("The function “[_1]” does not exist in the module “[_2]”.",
                 {Value(function), Value(module)});
    result.status(Value(0));
    return;
  }
  const Function call = *fn;  // the cache may change while the function runs
  try {
    result.status(Value(truthy(call(args, result)) ? 1 : 0));
  } catch (...) {
    _handle_eval_fail(result, caught_error_value(std::current_exception()));
  }
}

void _log_api_usage(std::string_view module, std::string_view function) {
  Map record{{"call", Value(std::string(module) + std::string(SEP) + std::string(function))}};
  if (const char* page = std::getenv("SCRIPT_FILENAME")) record.set("page", Value(page));
  if (const char* uri = std::getenv("SCRIPT_URI")) record.set("uri", Value(uri));
  record.set("api_version", Value("api3"));
  services.admin_call("tavrin", "api_logs", "LOG", record);
}

void _gather_analytics_data(const Map& raw, const Result& result, std::string_view module,
                            std::string_view function) {
  if (!Account::checks.analytics_enabled()) return;
  const Table* table = table_of(module);
  const FunctionEntry* entry = table ? table->entry(std::string(function)) : nullptr;
  if (!entry || !entry->analytics) return;
  const AnalyticsControl& control = *entry->analytics;
  try {
    const Value* switch_value = raw.find("api.analytics");
    if (!switch_value || !truthy(*switch_value)) return;
    Value config = JSON::Load(std::string_view(to_text(*switch_value)));
    const Value* enable = config.find("enable");
    if (!enable || !truthy(*enable)) return;
    if (!control.verb)
      throw_exception<Exceptions::InvalidParameter>("The analytics of “[_1]” have no verb.",
                                                    {Value(function)});
    if (!control.noun)
      throw_exception<Exceptions::InvalidParameter>("The analytics of “[_1]” have no noun.",
                                                    {Value(function)});
    Analytics::Operation op(Map{{"verb", Value(*control.verb)},
                                {"noun", Value(*control.noun)},
                                {"status", Value(result.status())},
                                {"via", Value("api3")},
                                {"module", Value(full_name(module))},
                                {"function", Value(function)}});
    if (control.get_payload) control.get_payload(op, raw);
    op.persist();
  } catch (...) {
    services.log("info", "Analytics of “" + full_name(module) + "::" + std::string(function) +
                             "” failed: " + get_string(std::current_exception()));
    if (_is_sandbox()) throw;
  }
}

void _post_execute_transform(const Args& args, Result& result) {
  if (!result.data().is_list()) return;
  const List& list = result.data().as_list();
  if (!list.empty() && list.front().is_map()) {
    result.apply_any_filters_sorts_pagination(args);
    for (const auto& f : result.unfinished_filters(args)) {
      result.message("The system could not apply the filter “[_1]”.",
                     {Value(to_text(f->column()) + " " + to_text(f->type()) + " " + JSON::Dump(f->term()))});
    }
    for (const auto& s : result.unfinished_sorts(args)) {
      result.message("The system could not apply the sort “[_1]”.",
                     {Value((s->reverse() ? "-" : "") + to_text(s->column()) + ": " + s->method())});
    }
  }
  result.force_pagination(args);
  if (args.paginate() && !result.total_results().is_undef())
    result.metadata(Value(Result::PAGINATE), Value(_make_paginate_metadata(*args.paginate(), result)));
  result.metadata(Value(Result::TRANSFORMED), Value(1));
}

bool run_hook(const std::function<Value(std::string_view, std::string_view, Args&, Result&)>& hook,
              std::string_view stage, std::string_view module, std::string_view function, Args& args,
              Result& result) {
  const bool on =
      services.hooks || services.customEvents || EventHandler::hooks || EventHandler::customEvents;
  if (!on || !hook) return true;
  result.stage(std::string(stage));
  result.status(hook(module, function, args, result));
  if (!result.status()) return false;
  result.stage(std::nullopt);
  return true;
}

}  // namespace

bool _is_sandbox() {
  return ::access(Paths::rooted(SANDBOX_MARKER).c_str(), F_OK) == 0;
}

int _function_is_safe(std::string_view name) {
  if (name.size() > MAX_FUNCTION_NAME_LENGTH) return 0;
  if (!name.empty() && name.front() == '_') return 0;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return 0;
  return 1;
}

void clear_cache() {
  function_cache.clear();
}

Map _make_paginate_metadata(const Args::Paginate& pagination, const Result& result) {
  return Records::page_state(static_cast<long long>(to_number(result.total_results())),
                             pagination.start() + 1, pagination.size());
}

std::shared_ptr<Result> execute(std::string_view module, std::string_view function, const Map& caller_args) {
  auto result = _init_execute(module, function);
  if (!result->status()) return result;

  if (App::settings.appname == WEBMAIL_APP && !AppSafe::checksafefunc(module, function, API_VERSION)) {
    services.log("warn", "The API function “" + std::string(module) + "::" + std::string(function) +
                             "” (version " + std::string(API_VERSION) + ") is not allowed in webmail.");
    result->error("The function “[_1]::[_2]” (API version [_3]) is not available in this application.",
                  {Value(module), Value(function), Value(API_VERSION)});
    result->status(Value(0));
    return result;
  }

  auto args_copy = std::make_shared<Map>(caller_args);
  if (!_verify_persona(*args_copy, *result)) return result;
  const Table* table = table_of(module);
  _verify_requirements(*result, function, table);
  if (!result->status()) return result;
  if (auto delegated = _delegate_to_worker_if_defined(table, module, function, args_copy)) return delegated;
  const FunctionEntry* entry = table ? table->entry(std::string(function)) : nullptr;

  std::unique_ptr<Args> args;
  try {
    args = std::make_unique<Args>(args_copy, entry);
  } catch (...) {
    _handle_eval_fail(*result, caught_error_value(std::current_exception()));
    return result;
  }
  if (!_safety_check_args(*args_copy, *result, module, function)) return result;

  for (const auto& bad : args->invalid_filters()) report_invalid(*result, "filter", bad);
  for (const auto& bad : args->invalid_sorts()) report_invalid(*result, "sort", bad);
  if (const auto& bad = args->invalid_paginate()) report_invalid(*result, "pagination", *bad);

  Local modify(IxHash::settings.Modify, std::string("none"));

  if (!run_hook(services.pre_api, PRE_STAGE, module, function, *args, *result)) return result;
  _run_module_function(*args, *result, module, function);
  if (Account::checks.api_log_enabled()) _log_api_usage(module, function);
  _gather_analytics_data(*args_copy, *result, module, function);
  if (!result->status()) return result;
  if (!run_hook(services.post_api, POST_STAGE, module, function, *args, *result)) return result;

  if (result->data().is_list()) {
    try {
      _post_execute_transform(*args, *result);
    } catch (...) {
      _handle_eval_fail(*result, caught_error_value(std::current_exception()));
    }
  }
  return result;
}

std::shared_ptr<Result> execute_or_die(std::string_view module, std::string_view function, const Map& args) {
  auto result = execute(module, function, args);
  if (!result->status()) throw_raw<Exceptions::Generic>(result->errors_as_string());
  return result;
}

Function get_coderef(std::string_view module, std::string_view function) {
  Registry::validate_module_name_or_die(module);
  if (!_function_is_safe(function))
    throw_exception<Exceptions::InvalidParameter>("The function name “[_1]” is not valid.",
                                                  {Value(function)});
  Registry::load(full_name(module));
  const Function* fn = find_function(module, function);
  if (!fn)
    throw_exception<Exceptions::FunctionNotImplemented>(
        Map{{"module", Value(full_name(module))}, {"function", Value(function)}});
  return *fn;
}

bool run_api_mode(Map form, std::ostream& out) {
  Carp::settings.OUTPUT_FORMAT = "api_mode";
  Local context(Locale::Context::settings.DEFAULT_OUTPUT_CONTEXT, std::optional<std::string>("plain"));
  services.set_locale_context_plain();

  auto take = [&form](std::string_view key) {
    const Value* v = form.find(key);
    std::string text = v ? to_text(*v) : std::string();
    form.erase(key);
    return text;
  };
  const std::string module = take("api.module");
  const std::string function = take("api.function");
  std::string output = take("api.output");
  if (output.empty()) output = OUTPUT_JSON;
  // A request may not switch off the escaping of messages: only in-process callers may.
  form.erase("api.html_encode_messages");

  if (output == OUTPUT_XML) {
    static const Regex session_token("/tnsess(\\d+)");
    const char* referer = std::getenv("HTTP_REFERER");
    const std::string page = session_token.replace(referer ? referer : "", "X");
    services.log("deprecated", "The XML output of “" + module + "::" + function +
                                   " as XML” is deprecated (page: " + page + ").");
  }
  auto result = execute(module, function, form);
  out << _serialize_result(*result, output);
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace Tavrin::API

namespace Tavrin::API {

List _vemo_filter_to_api2(const Args::Filter& filter) {
  return List{filter.column(), filter.type(), filter.term()};
}

Map _vemo_sort_to_api2(const Args::Sort& sort) {
  return Map{{"column", sort.column()}, {"reverse", Value(sort.reverse())}, {"method", Value(sort.method())}};
}

void _make_meta_from_api2_args(Map& args) {
  constexpr std::string_view LEGACY_PREFIX = "api2_";
  constexpr std::string_view PAGINATE_WORD = "paginate";
  auto numbered = [](std::string_view prefix, const std::string& field, std::size_t i) {
    return std::string(prefix) + field + "_" + std::to_string(i);
  };
  if (const Value* on = args.find("api2_filter"); on && truthy(*on)) {
    const auto filters = Api2::Filter::get_filters(args);
    for (std::size_t i = 0; i < filters.size(); ++i) {
      args.set(numbered(Args::FILTER_PREFIX, "column", i), filters[i][0]);
      args.set(numbered(Args::FILTER_PREFIX, "type", i), filters[i][1]);
      args.set(numbered(Args::FILTER_PREFIX, "term", i), filters[i][2]);
    }
  }
  if (const Value* on = args.find("api2_sort"); on && truthy(*on)) {
    const auto sorts = Api2::Sort::get_sort_func_list(args);
    for (std::size_t i = 0; i < sorts.size(); ++i)
      for (const auto& [k, v] : sorts[i]) args.set(numbered(Args::SORT_PREFIX, k, i), v);
  }
  Map kept;
  for (const auto& [name, value] : args) {
    std::string_view n(name);
    if (!n.starts_with(LEGACY_PREFIX)) {
      kept.set(name, value);
      continue;
    }
    const std::string_view rest = n.substr(LEGACY_PREFIX.size());
    if (rest.starts_with(PAGINATE_WORD)) kept.set(std::string(Args::API_PREFIX) + std::string(rest), value);
  }
  args = std::move(kept);
}

std::shared_ptr<Result> _execute(std::string_view module, std::string_view function, const Map& caller_args) {
  auto result = _init_execute(module, function);
  if (!result->status()) return result;
  auto args_copy = std::make_shared<Map>(caller_args);
  if (!_verify_persona(*args_copy, *result)) return result;
  const Table* table = table_of(module);
  _verify_requirements(*result, function, table);
  if (!result->status()) return result;
  if (auto delegated = _delegate_to_worker_if_defined(table, module, function, args_copy)) return delegated;
  _make_meta_from_api2_args(*args_copy);
  Args args(args_copy, nullptr);
  _run_module_function(args, *result, module, function);
  return result;
}

void _fill_out_api2_state_key_from_result(const std::string& key, const Result& result) {
  List filtered, sorted;
  for (const auto& f : result.finished_filters()) filtered.push_back(Value(_vemo_filter_to_api2(*f)));
  for (const auto& s : result.finished_sorts()) sorted.push_back(Value(_vemo_sort_to_api2(*s)));
  const auto& pagination = result.finished_paginate();
  Api2::Exec::STATE.set(
      key, Value(Map{{"records_before_filter", result.metadata(Value(Result::RECORDS_BEFORE_FILTER))},
                     {"filtered", Value(std::move(filtered))},
                     {"sorted", Value(std::move(sorted))},
                     {"paginated", Value(pagination ? 1 : 0)}}));
  if (!pagination) return;
  const Map record = _make_paginate_metadata(*pagination, result);
  for (const auto& [var, field] : Api2::Paginate::tnvar_to_state())
    if (const Value* v = record.find(field)) TNVAR.set(var, *v);
}

std::shared_ptr<Result> wrap_deprecated(std::string_view module, std::string_view function, Map& args) {
  const Value* key_value = args.find("api2_state_key");
  std::optional<std::string> key;
  if (key_value) key = to_text(*key_value);
  args.erase("api2_state_key");
  auto result = _execute(module, function, args);
  if (key) _fill_out_api2_state_key_from_result(*key, *result);

  const Value* quiet_value = args.find("api.quiet");
  const bool quiet = quiet_value && truthy(*quiet_value);
  const Value* encode_value = args.find("api.html_encode_messages");
  const bool encode = !encode_value || truthy(*encode_value);
  auto shown = [encode](const std::string& text) {
    return encode ? Encoder::Tiny::safe_html_encode_str(text) : text;
  };
  const bool altmode = Parser::Vars::settings.altmode != 0;

  const std::string context = StringFunc::Case::ToLower(module);
  if (result->errors().is_list()) {
    const Value* before_value = TNERROR.find(context);
    const std::string before = before_value ? to_text(*before_value) : std::string();
    for (const auto& e : result->errors().as_list()) {
      const std::string text = to_text(e);
      if (before.find(text) != std::string::npos) continue;
      std::string entry = TNERROR.find(context) ? to_text(*TNERROR.find(context)) : std::string();
      if (!altmode) {
        if (!quiet)
          Autodie::print(std::string(DEPRECATED_ERROR_OPEN) + shown(text) +
                         std::string(DEPRECATED_ERROR_CLOSE));
        if (!entry.empty()) entry += '\n';
      }
      TNERROR.set(context, Value(entry + text));
    }
  }
  if (result->messages().is_list() && !altmode && !quiet) {
    for (const auto& m : result->messages().as_list())
      Autodie::print(std::string(DEPRECATED_MESSAGE_LEAD) + shown(to_text(m)) + "\n");
  }
  return result;
}

}  // namespace Tavrin::API
