#include "Tavrin/Hooks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "Tavrin/AdminBin.hpp"
#include "Tavrin/CachedDataStore.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/DirReader.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/SafeRun/Full.hpp"

namespace Tavrin::Hooks {

Settings default_settings() {
  Settings s;
  s.run = [](const std::string& program, const std::string& input, const std::vector<std::string>& args) {
    return SafeRun::Full::run({.program = program, .stdin = input, .args = args});
  };
  s.adminstor = [](std::string_view bin, std::string_view name, const Value& input) {
    LoadModule::load_named_module("Tavrin::AdminBin");
    return AdminBin::adminstor(bin, name, input);
  };
  s.real_uid = [] { return ::getuid(); };
  return s;
}
Settings settings = default_settings();

namespace {

// category -> event -> the records last read from the event's file.
std::map<std::string, std::map<std::string, List>, std::less<>> loaded;
std::optional<long long> debughooks;
std::map<std::string, std::map<std::string, ModuleFunction, std::less<>>, std::less<>> module_functions;

ProcessStateRegistrar state("Tavrin::Hooks cache", [] { clear_cache(); });

// The lead of the error that a script's BAILOUT raises; `hook` recognizes the word in it.
constexpr std::string_view BAILOUT_LEAD =
    "BAILOUT: a hook stopped the operation and asked the system to undo its work: ";

long long level() {
  return debughooks.value_or(0);
}

std::string text_of(const Map& m, std::string_view key) {
  const Value* v = m.find(key);
  return v ? to_text(*v) : std::string();
}
bool true_in(const Map& m, std::string_view key) {
  const Value* v = m.find(key);
  return v && truthy(*v);
}
const Map& as_map_or_empty(const Value& v) {
  static const Map empty;
  return v.is_map() ? v.as_map() : empty;
}
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Keys of call data that no argument name contains: control characters.
bool is_removed_key(std::string_view key) {
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string event_name(const Map& context) {
  return text_of(context, "category") + "::" + text_of(context, "event");
}

// A registration file counts when it is a plain file of data that only root or this user
// could have written: its commands run with our rights.
bool usable_registration(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(MIN_SIZE_FOR_YAML_TO_HAVE_DATA)) return false;
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
  return true;
}

List filtered_copy(const List& records, const LoadOptions& options) {
  List out;
  for (const auto& record : records) {
    if (options.filter_id) {
      const std::string id = record.is_map() ? text_of(record.as_map(), "id") : std::string();
      bool keep = false;
      for (const auto& wanted : *options.filter_id)
        if (!wanted.is_undef() && to_text(wanted) == id) keep = true;
      if (!keep) continue;
    }
    out.push_back(record.deep_copy());
  }
  return out;
}

void _debug(std::string_view text, std::string_view point, const Value& hook, const Map& context,
            const Value& data, const Value& result) {
  if (level() == 0) return;
  auto line = [](std::string_view label, const std::string& value) {
    std::string l(label);
    l.resize(17, ' ');
    Debug::log_info(l + value);
  };
  Debug::log_info("---- hook debug ----");
  line("Text:", std::string(text));
  line("Category::Event:", event_name(context));
  line("Stage:", text_of(context, "stage"));
  line("Result:", result.is_undef() ? std::string("0") : to_text(result));
  if (!point.empty()) line("Point:", std::string(point));
  if (hook.is_map()) {
    for (const char* key : {"id", "hook", "escalateprivs", "weight", "rollback", "check"})
      if (const Value* v = hook.as_map().find(key)) line(std::string("Hook ") + key + ":", to_text(*v));
  }
  if (level() > 1) line("Data:", JSON::Dump(data));
}

// Perl's split on every single white-space character: empty fields between neighbours are
// kept, trailing empty fields dropped.
std::vector<std::string> split_each_space(std::string_view text) {
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (is_space(c))
      fields.emplace_back();
    else
      fields.back() += c;
  }
  while (!fields.empty() && fields.back().empty()) fields.pop_back();
  return fields;
}

// A log line quotes this much of a hook's output or message: a hook can write without end.
constexpr std::size_t LOG_EXCERPT = 4096;

std::string excerpt(std::string_view text) {
  if (text.size() <= LOG_EXCERPT) return std::string(text);
  return std::string(text.substr(0, LOG_EXCERPT)) + "… [" + std::to_string(text.size() - LOG_EXCERPT) +
         " more bytes not shown]";
}

void log_output(const Map& hook, std::string_view what, const std::string& text) {
  Debug::log_info("---- " + std::string(what) + " of hook “" + text_of(hook, "hook") + "” ----");
  Debug::log_info(excerpt(text));
  Debug::log_info("---- end of " + std::string(what) + " ----");
}

const Regex& module_action_pattern() {
  static const Regex re("(^[a-zA-Z0-9\\:_]+)\\:\\:([a-zA-Z0-9_]+)$");
  return re;
}

}  // namespace

void register_module_function(std::string module, std::string function, ModuleFunction fn) {
  module_functions[std::move(module)][std::move(function)] = std::move(fn);
}

void unregister_module_functions(std::string_view module) {
  if (auto it = module_functions.find(module); it != module_functions.end()) module_functions.erase(it);
}

void clear_cache() {
  loaded.clear();
  debughooks.reset();
}

long long set_debug(long long lvl) {
  debughooks = lvl;
  return lvl;
}

long long debug_level() {
  if (!debughooks) debughooks = Debug::debug_hooks_value();
  return *debughooks;
}

std::size_t is_name_invalid(std::string_view name) {
  std::size_t bad = 0;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == ':';
    if (!ok) ++bad;
  }
  return bad;
}

std::string category_dir(std::string_view category) {
  return Paths::rooted(HOOKS_DB_DIR) + std::string(CATEGORY_PIECE) + std::string(category);
}

std::string registration_file(std::string_view category, std::string_view event) {
  return category_dir(category) + std::string(EVENT_SEPARATOR) + std::string(event) +
         std::string(REGISTRATION_SUFFIX);
}

std::vector<std::string> scandir(const ScandirOptions& options) {
  std::vector<std::string> names;
  if (!options.dir || options.dir->empty()) return names;
  DirReader dir = DirReader::open(*options.dir);
  if (!dir) return names;
  DirReader::Entry entry{};
  while (dir.next(entry)) {
    std::string name(entry.name);
    if (name.empty() || name.front() == '.') continue;
    if (options.wanted && !options.wanted(name)) continue;
    names.push_back(std::move(name));
    if (options.first) break;
  }
  return names;
}

List load_hooks_for(const Value& category_v, const Value& event_v, const LoadOptions& options) {
  debug_level();
  if (!truthy(category_v) || !truthy(event_v)) return {};
  const std::string category = to_text(category_v), event = to_text(event_v);
  if (is_name_invalid(category) || is_name_invalid(event)) return {};

  if (auto c = loaded.find(category); c != loaded.end()) {
    if (auto e = c->second.find(event); e != c->second.end() && !e->second.empty())
      return filtered_copy(e->second, options);
  }

  const std::string file = registration_file(category, event);
  if (!usable_registration(file)) return {};
  Value data;
  try {
    auto store = CachedDataStore::loaddatastore(file, false);
    if (store) data = store->data();
  } catch (...) {
    Debug::log_warn("The hooks of “" + category + "::" + event + "” could not be loaded from “" + file +
                    "”: " + get_string(std::current_exception()));
    return {};
  }
  if (!data.is_list())
    Debug::log_warn("The hook registrations in “" + file + "” are not a list of hooks; the event has none.");
  List records = data.is_list() ? data.as_list() : List{};
  loaded[category][event] = records;
  return filtered_copy(records, options);
}

bool hooks_exist_for_category(const Value& category_v) {
  if (!truthy(category_v)) return false;
  const std::string category = to_text(category_v);
  if (is_name_invalid(category)) return false;
  if (loaded.count(category)) return true;
  const std::string dir = category_dir(category);
  auto found = scandir({.dir = dir, .first = true, .wanted = [&](const std::string& name) {
                          if (name.size() < REGISTRATION_SUFFIX.size() ||
                              name.compare(name.size() - REGISTRATION_SUFFIX.size(), std::string::npos,
                                           REGISTRATION_SUFFIX) != 0)
                            return false;
                          struct stat st {};
                          const std::string path = dir + std::string(EVENT_SEPARATOR) + name;
                          return ::stat(path.c_str(), &st) == 0 &&
                                 st.st_size >= static_cast<off_t>(MIN_SIZE_FOR_YAML_TO_HAVE_DATA);
                        }});
  return !found.empty();
}

List _get_hooks_list(const Map& context) {
  if (!true_in(context, "category") || !true_in(context, "event")) return {};
  List hooks;
  try {
    hooks = load_hooks_for(*context.find("category"), *context.find("event"));
  } catch (...) {
    hooks.clear();
  }
  if (level() == 3) {
    const std::string stage = text_of(context, "stage");
    bool any = false;
    for (const auto& h : hooks)
      if (h.is_map() && text_of(h.as_map(), "stage") == stage) any = true;
    if (!any) Debug::log_info("No hooks for “" + event_name(context) + "” at the stage “" + stage + "”.");
  }
  return hooks;
}

Value _filter_data(const Value& data) {
  if (data.is_list()) {
    List out;
    out.reserve(data.as_list().size());
    for (const auto& v : data.as_list()) out.push_back(_filter_data(v));
    return Value(std::move(out));
  }
  if (data.is_map()) {
    Map out;
    for (const auto& [k, v] : data.as_map()) out.set(k, _filter_data(v));
    return Value(std::move(out));
  }
  return data;
}

std::pair<Value, Value> _exec_hook(std::string_view point, const Value& hook, Map& context,
                                   const Value& data) {
  context.set("point", Value(point));
  const Map& record = as_map_or_empty(hook);
  const std::string kind = text_of(record, "exectype");
  std::pair<Value, Value> out{Value(1), Value()};
  if (kind == EXECTYPE_SCRIPT || kind == EXECTYPE_MODULE) {
    _debug("Before the hook action", point, hook, context, data, Value());
    out = kind == EXECTYPE_SCRIPT ? _exec_script(point, record, context, data)
                                  : _exec_module(point, record, context, data);
    _debug("After the hook action", point, hook, context, data, out.first);
  } else {
    Debug::log_warn("A hook of “" + event_name(context) + "” has the unknown kind “" + kind +
                    "”; it is skipped.");
  }
  return out;
}

std::pair<Value, Value> _exec_script(std::string_view point, const Map& hook, Map& context,
                                     const Value& data) {
  if (point != POINT_MAIN && point != POINT_CHECK && point != POINT_ROLLBACK) {
    Debug::log_warn("A script hook of “" + event_name(context) + "” was asked to run at the unknown point “" +
                    std::string(point) + "”.");
    return {Value(0), Value()};
  }
  auto fields = split_each_space(text_of(hook, point));
  const std::string program = fields.empty() ? std::string() : fields.front();
  std::vector<std::string> args;
  if (!fields.empty()) args.assign(fields.begin() + 1, fields.end());

  if (program == Paths::rooted(RUN_IF_EXISTS)) {
    struct stat st {};
    if (args.empty() || ::stat(args.front().c_str(), &st) != 0) return {Value(1), Value()};
  }

  const Value input(Map{{std::string(INPUT_HOOK), Value(hook).deep_copy()},
                        {std::string(INPUT_CONTEXT), Value(context).deep_copy()},
                        {std::string(INPUT_DATA), data}});
  Map out;
  if (true_in(hook, "escalateprivs") && settings.real_uid() != 0) {
    if (!true_in(context, "escalateprivs")) {
      const std::string line = "The hook event “" + text_of(context, "category") +
                               "::" + text_of(context, "event") +
                               "” does not allow raising privileges for “" + program + "”.";
      Debug::log_info(line);
      return {Value(0), Value(line)};
    }
    const std::string answer = settings.adminstor(
        ADMIN_BIN, text_of(context, "category") + std::string(ADMIN_SEPARATOR) + text_of(context, "event"),
        input);
    Value decoded;
    try {
      decoded = JSON::Load(std::string_view(answer));
    } catch (...) {
      throw_raw<Exceptions::Generic>(answer.empty() ? get_string(std::current_exception()) : answer);
    }
    if (!decoded.is_map()) throw_raw<Exceptions::Generic>(answer);
    out = decoded.as_map();
  } else {
    out = settings.run(program, JSON::Dump(input), args);
  }

  const std::string message = text_of(out, "message"), stdout_text = text_of(out, "stdout"),
                    stderr_text = text_of(out, "stderr");
  if (!contains(message, "Executed ")) Debug::log_warn(excerpt(message));
  if (level() != 0) {
    if (stdout_text.empty())
      Debug::log_info("The hook “" + text_of(hook, "hook") + "” wrote nothing to its standard output.");
    else
      log_output(hook, "standard output", stdout_text);
  }
  if (!stderr_text.empty()) log_output(hook, "standard error", stderr_text);

  if (stdout_text.empty()) return {Value(1), Value()};
  if (stdout_text == RESULT_TRUE || stdout_text == RESULT_FALSE) return {Value(stdout_text), Value()};

  std::size_t i = 0;
  while (i < stdout_text.size() && is_space(stdout_text[i])) ++i;
  std::size_t end = i;
  while (end < stdout_text.size() && !is_space(stdout_text[end])) ++end;
  const std::string word = stdout_text.substr(i, end - i);
  std::size_t rest = end;
  while (rest < stdout_text.size() && is_space(stdout_text[rest])) ++rest;
  // A script that ends its result word with a line end has said nothing more.
  Value msg = rest < stdout_text.size() ? Value(stdout_text.substr(rest)) : Value();

  if (word == BAILOUT) {
    if (point != POINT_ROLLBACK) throw_raw<Exceptions::Generic>(std::string(BAILOUT_LEAD) + to_text(msg));
    return {Value(1), msg};
  }
  if (word != RESULT_TRUE && word != RESULT_FALSE) {
    Debug::log_info("---- a hook gave an unexpected result ----");
    Debug::log_info("Hook: " + text_of(hook, "hook"));
    Debug::log_info("Output: " + excerpt(stdout_text));
    Debug::log_info("---- end of the unexpected result ----");
  }
  return {Value(word), msg};
}

std::pair<Value, Value> _exec_module(std::string_view point, const Map& hook, Map& context,
                                     const Value& data) {
  if (point != POINT_MAIN && point != POINT_CHECK && point != POINT_ROLLBACK) {
    Debug::log_warn("A module hook of “" + event_name(context) + "” was asked to run at the unknown point “" +
                    std::string(point) + "”.");
    return {Value(0), Value()};
  }
  const std::string action = text_of(hook, point);
  auto m = module_action_pattern().search(action);
  if (!m) return {Value(1), Value()};
  const std::string module(m->group(1)), function(m->group(2));

  auto dirs = settings.module_dirs;
  dirs.push_back(Paths::rooted(MODULE_DIR));
  Local search(settings.module_dirs, std::move(dirs));

  try {
    LoadModule::load_named_module(module);
  } catch (...) {
    Debug::log_warn("The hook module “" + module +
                    "” could not be loaded: " + get_string(std::current_exception()));
    return {Value(1), Value()};
  }

  std::pair<Value, Value> out{Value(1), Value()};
  try {
    const ModuleFunction* fn = nullptr;
    if (auto mod = module_functions.find(module); mod != module_functions.end())
      if (auto f = mod->second.find(function); f != mod->second.end()) fn = &f->second;
    if (fn) {
      out = (*fn)(context, data);
    } else {
      Debug::log_warn("The hook module “" + module + "” has no function “" + function + "”.");
    }
  } catch (...) {
    const std::string text = get_string(std::current_exception());
    if (contains(text, BAILOUT) && point != POINT_ROLLBACK) throw;
    Debug::log_warn("The hook “" + action + "” failed: " + text);
  }
  return out;
}

int _exec_rollback(const Value& /*failed_hook*/, Map& context, const Value& data, const List& ran) {
  for (const auto& h : ran) {
    if (!h.is_map() || !h.as_map().contains(POINT_ROLLBACK)) continue;
    auto [result, message] = _exec_hook(POINT_ROLLBACK, h, context, data);
    if (!truthy(result)) {
      Debug::log_info("Rollback failed: the rollback “" + text_of(h.as_map(), "rollback") +
                      "” of the hook “" + text_of(h.as_map(), "hook") + "” (" + event_name(context) +
                      ") did not succeed; undo the hook’s work by hand.");
    }
  }
  return 1;
}

HookResult hook(Map& context, const Value& data_in) {
  HookResult out;
  Value data = _filter_data(truthy(data_in) ? data_in : Value(List{}));
  const List hooks = _get_hooks_list(context);
  if (hooks.empty()) return out;
  if (data.is_map()) {
    Map& m = data.as_map();
    for (const auto& key : m.keys())
      if (is_removed_key(key)) m.erase(key);
  }

  const std::string stage = text_of(context, "stage");
  const bool context_blocking = true_in(context, "blocking");
  List ran;
  for (const auto& h : hooks) {
    const Map& record = as_map_or_empty(h);
    if (text_of(record, "stage") != stage) continue;
    if (true_in(record, "disabled")) {
      if (level() == 3) Debug::log_info("The hook “" + text_of(record, "hook") + "” is disabled.");
      continue;
    }
    const bool blocking = context_blocking || true_in(record, "blocking");
    Value result;
    try {
      if (record.contains(POINT_CHECK)) {
        auto [ok, ignored] = _exec_hook(POINT_CHECK, h, context, data);
        if (!truthy(ok)) continue;
      }
      auto [r, message] = _exec_hook(POINT_MAIN, h, context, data);
      result = r;
      if (!message.is_undef()) out.messages.push_back(message);
      if (truthy(result)) ran.push_back(h);
    } catch (...) {
      const std::string text = get_string(std::current_exception());
      out.messages.push_back(Value(text));
      if (contains(text, BAILOUT)) {
        Debug::log_warn("The hook “" + text_of(record, "hook") + "” of “" + event_name(context) +
                        "” bailed out: " + excerpt(text));
        if (blocking) {
          _exec_rollback(h, context, data, ran);
          out.status = 0;
          return out;
        }
      }
      continue;
    }
    if (blocking && !truthy(result)) {
      _exec_rollback(h, context, data, ran);
      out.status = 0;
      return out;
    }
  }
  return out;
}

std::string hook_halted_msg(const Value& info_or_messages, const Value& messages_in) {
  std::string text = "Hooks have stopped this operation.";
  Value messages = messages_in;
  bool appended = false;
  if (info_or_messages.is_map()) {
    const Map& info = info_or_messages.as_map();
    const std::pair<const char*, const char*> parts[] = {
        {"category", " Category: "}, {"event", " Event: "}, {"stage", " Stage: "}};
    for (const auto& [key, lead] : parts) {
      if (true_in(info, key)) {
        text += std::string(lead) + text_of(info, key) + ".";
        appended = true;
      }
    }
  }
  if (!appended) messages = info_or_messages;
  if (messages.is_list() && !messages.as_list().empty()) {
    std::string joined;
    for (const auto& m : messages.as_list()) {
      if (!joined.empty()) joined += "\n";
      joined += to_text(m);
    }
    text += " " + joined;
  } else if (messages.is_scalar() && truthy(messages)) {
    text += " " + to_text(messages);
  }
  return text;
}

}  // namespace Tavrin::Hooks
