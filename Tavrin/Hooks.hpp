// Tavrin::Hooks: runs the hooks that an administrator registers for named events.
//
// A hook is a program (script hook) or a registered function of a hook module (module hook)
// that runs at one stage of an event. It may be preceded by a check action that decides whether
// it runs, and may carry a rollback action that undoes its work when a later blocking hook of
// the same run fails. Registrations are YAML files, one per category and event:
//
//   /var/tavrin/hooks/data/<category>/<event>.yaml    a list of hook records, run in file order
//
// A registration file counts only when it is a plain file (not a link) of at least
// MIN_SIZE_FOR_YAML_TO_HAVE_DATA bytes, owned by root or by the effective user and writable by
// nobody else: its commands run with this process's rights, or with root's.
//
//   Map context{{"category", Value("Tavrin")}, {"event", Value("Api3::Fileman::list_files")},
//               {"stage", Value("pre")}};
//   auto [status, messages] = Tavrin::Hooks::hook(context, data);
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Hooks {

// The registration store (below the paths root).
inline constexpr std::string_view HOOKS_DB_DIR = "/var/tavrin/hooks";
inline constexpr std::string_view CATEGORY_PIECE = "/data/";
inline constexpr std::string_view EVENT_SEPARATOR = "/";
inline constexpr std::string_view REGISTRATION_SUFFIX = ".yaml";
inline constexpr std::size_t MIN_SIZE_FOR_YAML_TO_HAVE_DATA = 6;

// The kinds of hook (record key exectype).
inline constexpr std::string_view EXECTYPE_SCRIPT = "script";
inline constexpr std::string_view EXECTYPE_MODULE = "module";
// The points of a hook's actions; each names the record key that holds the action.
inline constexpr std::string_view POINT_MAIN = "hook";
inline constexpr std::string_view POINT_CHECK = "check";
inline constexpr std::string_view POINT_ROLLBACK = "rollback";
// The members of the input object a hook receives.
inline constexpr std::string_view INPUT_HOOK = "hook";
inline constexpr std::string_view INPUT_CONTEXT = "context";
inline constexpr std::string_view INPUT_DATA = "data";
// A script's result words, and the word that stops the whole run.
inline constexpr std::string_view RESULT_TRUE = "1";
inline constexpr std::string_view RESULT_FALSE = "0";
inline constexpr std::string_view BAILOUT = "BAILOUT";
// The wrapper that runs a hook file only when it exists: a hook naming it with a missing
// file succeeds without running anything.
inline constexpr std::string_view RUN_IF_EXISTS = "/usr/local/tavrin/scripts/run_if_exists";
// The folder where site hook modules live.
inline constexpr std::string_view MODULE_DIR = "/var/tavrin/hooks/lib";
// The privileged program that runs hooks with administrator rights, and the separator of
// category and event in its request name.
inline constexpr std::string_view ADMIN_BIN = "HOOKS";
inline constexpr std::string_view ADMIN_SEPARATOR = "::";

// A hook module function: (context, data) -> (result, message).
using ModuleFunction = std::function<std::pair<Value, Value>(Map& context, const Value& data)>;

// The programs outside this module that hooks reach.
struct Settings {
  // Runs a script hook: (program, JSON input, arguments) -> {stdout, stderr, message}. The
  // default is Tavrin::SafeRun::Full::run.
  std::function<Map(const std::string& program, const std::string& input,
                    const std::vector<std::string>& args)>
      run;
  // Runs a privileged script hook: (program name, request name, input object) -> JSON answer.
  // The default is Tavrin::AdminBin::adminstor.
  std::function<std::string(std::string_view bin, std::string_view name, const Value& input)> adminstor;
  // The process's real user id.
  std::function<uid_t()> real_uid;
  // Folders searched for hook modules, after the program's own; a hook module action adds
  // MODULE_DIR for its duration.
  std::vector<std::string> module_dirs;
};
extern Settings settings;
Settings default_settings();

// Makes a function of a hook module callable as "<module>::<function>" (a later registration
// replaces it). The module itself is loaded through Tavrin::LoadModule before it is called.
void register_module_function(std::string module, std::string function, ModuleFunction fn);
// Forgets the functions of a module (tests).
void unregister_module_functions(std::string_view module);

struct HookResult {
  int status = 1;  // 1: the caller may go on; 0: a blocking hook failed
  List messages;   // texts for the user, in the order the hooks gave them
};

// Runs the hooks of the context's category, event and stage with a copy of the data. Sets the
// context's "point" before every action. An error raised by a rollback action leaves it.
HookResult hook(Map& context, const Value& data = Value());

struct LoadOptions {
  // Keeps only records whose id equals one of these (as text); undefined entries never match.
  std::optional<List> filter_id;
};
// A new list of the event's hook records (empty for missing or invalid names, a missing or
// unusable registration file, or a file that cannot be loaded).
List load_hooks_for(const Value& category, const Value& event, const LoadOptions& options = {});

// True when the category has been loaded or its folder holds a registration file of data.
bool hooks_exist_for_category(const Value& category);

struct ScandirOptions {
  std::optional<std::string> dir;
  bool first = false;
  std::function<bool(const std::string& name)> wanted;
};
// The accepted entry names of the folder in directory order (entries whose name begins with
// "." are skipped); empty when the folder is not set, not a folder or cannot be opened.
std::vector<std::string> scandir(const ScandirOptions& options);

// Sets the hook debug level (0 off; 1 actions; 2 also data; 3 also skipped hooks); returns it.
long long set_debug(long long level);
// The current hook debug level, read from Tavrin::Debug::debug_hooks_value when still unset.
long long debug_level();

// The text telling a user that hooks stopped an operation: a hook information map (category,
// event, stage) or the messages, then the messages.
std::string hook_halted_msg(const Value& info_or_messages, const Value& messages = Value());

// The count of characters outside the allowed set of category and event names (letters,
// digits, "_", "-" and ":"); 0 for a valid name.
std::size_t is_name_invalid(std::string_view name);

// The folder of a category and the registration file of an event.
std::string category_dir(std::string_view category);
std::string registration_file(std::string_view category, std::string_view event);

// Forgets the loaded registrations and the debug level (part of Tavrin::reset_process_state).
void clear_cache();

// Internal steps, callable for tests.
List _get_hooks_list(const Map& context);
Value _filter_data(const Value& data);
std::pair<Value, Value> _exec_hook(std::string_view point, const Value& hook, Map& context,
                                   const Value& data);
std::pair<Value, Value> _exec_script(std::string_view point, const Map& hook, Map& context,
                                     const Value& data);
std::pair<Value, Value> _exec_module(std::string_view point, const Map& hook, Map& context,
                                     const Value& data);
int _exec_rollback(const Value& failed_hook, Map& context, const Value& data, const List& ran);

}  // namespace Tavrin::Hooks
