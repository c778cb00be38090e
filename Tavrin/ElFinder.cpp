// The dispatch of the client's commands to the file-manager API.
#include "Tavrin/ElFinder.hpp"

#include <cstdlib>
#include <optional>
#include <vector>

#include "Tavrin/API.hpp"
#include "Tavrin/API/Fileman.hpp"
#include "Tavrin/ElFinder/Encoder.hpp"
#include "Tavrin/ElFinder/Plain.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::ElFinder {

namespace {

struct State {
  bool account_initialised = false;
};
State& state() {
  static State s;
  return s;
}
ProcessStateRegistrar registrar("Tavrin::ElFinder", [] { state() = State(); });

const Value* param(const Map& request, std::string_view name) {
  return request.find(name);
}
bool present_and_defined(const Map& request, std::string_view name) {
  const Value* v = param(request, name);
  return v && !v->is_undef();
}

std::string remote_user() {
  const char* u = std::getenv("REMOTE_USER");
  return u ? u : "";
}

std::string first_error(const Result& r) {
  const Value& errors = r.errors();
  if (errors.is_list() && !errors.as_list().empty()) return to_text(errors.as_list().front());
  return "";
}

// The arguments of a listing for the client: MIME types, hashes, permissions, leaf marks.
Map listing_args(const Map& request, std::string_view dir, bool with_parent) {
  Map a{{"dir", Value(dir)},
        {"include_mime", Value(1)},
        {"include_hash", Value(1)},
        {"include_permissions", Value(1)},
        {"check_for_leaf_directories", Value(1)}};
  if (with_parent) a.set("show_parent", Value(1));
  a.set(API::Fileman::kPlainRecords, Value(1));
  const Value* types = param(request, "types");
  a.set("types", types && !types->is_undef() ? *types : Value("file|dir"));
  for (const char* k : {"mime_types", "raw_mime_types"})
    if (present_and_defined(request, k)) a.set(k, *param(request, k));
  return a;
}

// A tree's listing: the folder's direct sub-folders, whatever types the request names.
Map tree_listing_args(const Map& request, std::string_view dir) {
  Map args = listing_args(request, dir, false);
  args.set("types", Value("dir"));
  args.erase("mime_types");
  args.erase("raw_mime_types");
  return args;
}

// The home folder's own entry alone, as a tree's listing reads it (an empty list of names).
Map home_entry_args(const Map& request, std::string_view home) {
  Map args = tree_listing_args(request, home);
  args.set("show_parent", Value(1));
  args.set("limit_to_list", Value(1));
  args.set(API::Fileman::kListArgument, Value(List{}));
  return args;
}

// The listing's records when the call returned them as they were read (no Map form).
std::shared_ptr<const API::Fileman::Records> plain_records(const Result& r) {
  return r.data().is_object() ? std::dynamic_pointer_cast<const API::Fileman::Records>(r.data().object())
                              : nullptr;
}

List map_records(const Result& r) {
  return r.data().is_list() ? r.data().as_list() : List{};
}

// The client objects of several listings' records for a command, in one list: straight from the
// records when every call gave them, else through the Map conversion.
Value file_objects(const std::vector<std::shared_ptr<Result>>& results, FileObjectList::Command command,
                   const Map& request, List (*convert)(const Map&, const List&)) {
  std::vector<std::shared_ptr<const API::Fileman::Records>> parts;
  for (const auto& r : results)
    if (auto records = plain_records(*r)) parts.push_back(std::move(records));
  if (parts.size() == results.size()) {
    std::string home = command == FileObjectList::Command::Tree ? "" : _maketext("Home");
    return Value(ObjectPtr(std::make_shared<FileObjectList>(std::move(parts), command, home)));
  }
  List out;
  for (const auto& r : results)
    for (auto& o : convert(request, map_records(*r))) out.push_back(std::move(o));
  return Value(std::move(out));
}

Value file_objects(const std::shared_ptr<Result>& r, FileObjectList::Command command, const Map& request,
                   List (*convert)(const Map&, const List&)) {
  return file_objects(std::vector{r}, command, request, convert);
}

List open_files(const Map& request, const List& records) {
  return _convert_file_info_to_elfinder_open_command_data(request, records).first;
}

// The current folder's object of an open's listing: its record marked isparent.
Map open_cwd(const Result& r, const Map& request) {
  if (auto records = plain_records(r))
    return FileObjectList(records, FileObjectList::Command::Open, _maketext("Home")).cwd();
  return _convert_file_info_to_elfinder_open_command_data(request, map_records(r)).second;
}

// The folders from the home down to `folder`, the home's first, when `folder` is one that a
// tree shows: at or below the home, its own safe path (no link on the way, nothing re-rooted),
// and no hidden folder on the way unless hidden entries are shown. Absent otherwise. Needs the
// account context.
std::optional<std::vector<std::string>> folders_down_to(std::string folder) {
  auto context = SafeDir::Home::current();
  if (!context.abshomedir || context.abshomedir->empty()) return std::nullopt;
  const std::string& home = *context.abshomedir;
  if (context.homedir && folder == *context.homedir) folder = home;
  if (folder != home && folder.rfind(home + "/", 0) != 0) return std::nullopt;
  if (SafeDir::safedir(std::string_view(folder)) != folder) return std::nullopt;
  bool show_hidden = truthy(Value(API::Fileman::_get_cookie("showdotfiles").value_or("0")));
  std::vector<std::string> chain{home};
  if (folder == home) return chain;
  for (std::string_view part : StringFunc::split(std::string_view(folder).substr(home.size() + 1), '/')) {
    if (part.empty() || part == "." || part == ".." || (part.front() == '.' && !show_hidden))
      return std::nullopt;
    chain.push_back(chain.back() + "/" + std::string(part));
  }
  return chain;
}

std::string raw_dir(const Map& request) {
  const Value* d = param(request, "dir");
  return d && !d->is_undef() ? to_text(*d) : "";
}

// The folder a request names: the raw `dir` when given, else the folder its `target` hash
// stands for, else the home ("").
std::string dir_or_target(const Map& request) {
  if (present_and_defined(request, "dir")) return raw_dir(request);
  const Value* target = param(request, "target");
  return target ? _decode_elfinder_hash(*target) : "";
}

}  // namespace

bool _account_initialised() {
  return state().account_initialised;
}

int _initialize() {
  return 1;
}

List _tnexec(const std::string& user, const std::function<List()>& action) {
  if (!state().account_initialised) {
    if (settings.inittn) settings.inittn(user);
    state().account_initialised = true;
  }
  return action();
}

std::shared_ptr<Result> _vemo(const std::string& user, std::string_view module, std::string_view function,
                              const Map& args) {
  std::shared_ptr<Result> result;
  _tnexec(user, [&] {
    result = API::execute(module, function, args);
    return List{};
  });
  return result;
}

std::string _decode_elfinder_hash(const Value& key) {
  if (!truthy(key)) return "";
  static const Regex prefix(std::string("^").append(DEFAULT_VOLUME_ID));
  std::string rest = prefix.replace(to_text(key), std::string_view(""), false);
  if (!Encoder::initialize()) return "";
  return Encoder::decode_path(rest);
}

Map _get_open_command_options(const Map& request) {
  const Value* dir = param(request, "dir");
  return Map{{"path", dir ? *dir : Value()},
             {"url", Value("/")},
             {"separator", Value("/")},
             {"copyOverwrite", Value(1)},
             {"disabled", Value(List{})}};
}

Map _get_files_list(const Map& request) {
  Map response{{"cwd", Value(Map{})},
               {"options", Value(_get_open_command_options(request))},
               {"files", Value(List{})}};
  const Value* init = param(request, "init");
  bool initial = init && truthy(*init);
  std::string folder;
  if (initial) {
    // A reload names the folder the client was in; without one it starts at the home.
    folder = dir_or_target(request);
  } else {
    const Value* target = param(request, "target");
    if (!target) {
      response.set("error", Value(_maketext("No target was given.")));
      return response;
    }
    folder = _decode_elfinder_hash(*target);
  }
  std::shared_ptr<Result> result;
  Map cwd;
  auto list = [&](const std::string& dir) {
    result = _vemo(remote_user(), "Fileman", "list_files", listing_args(request, dir, true));
    cwd = result->status() == 1 ? open_cwd(*result, request) : Map{};
  };
  list(folder);
  // A reload's folder that is gone or cannot be listed gives the home, as a first start does.
  if (initial && !present_and_defined(request, "dir") && !folder.empty() &&
      (result->status() != 1 || cwd.empty()))
    list("");
  if (result->status() == 1) {
    if (cwd.empty()) {
      // The folder's own entry is what the client shows as the current folder: without it the
      // answer would be unusable, so it is an error.
      response.set("error", Value(_maketext("The folder could not be listed: [_1]",
                                            {Value(_maketext("The folder itself is not visible."))})));
    } else {
      std::vector<std::shared_ptr<Result>> listings{result};
      // A client that asks for its tree hangs the tree from the volume's root, which it knows only
      // from an answer: below the home, the home's own entry comes too.
      const Value* tree = param(request, "tree");
      if (tree && truthy(*tree) && !cwd.contains("volumeid")) {
        auto home = _vemo(remote_user(), "Fileman", "list_files", home_entry_args(request, ""));
        if (home->status() == 1) listings.push_back(std::move(home));
      }
      response.set("files", file_objects(listings, FileObjectList::Command::Open, request, open_files));
      response.set("cwd", Value(std::move(cwd)));
    }
  } else {
    response.set("error",
                 Value(_maketext("The folder could not be listed: [_1]", {Value(first_error(*result))})));
  }
  if (initial) response.set("api", Value(std::string(kApiVersion)));
  return response;
}

namespace {

void set_invalid_target(Map& response) {
  response.set("error", Value(_maketext("The target is not valid.")));
}

// The folder a tree's `target` names; absent, with the response's error, when the request has
// no target or it does not decode.
std::optional<std::string> tree_target(const Map& request, Map& response) {
  const Value* target = param(request, "target");
  if (!target) {
    response.set("error", Value(_maketext("No target was given.")));
    return std::nullopt;
  }
  std::string folder = _decode_elfinder_hash(*target);
  if (folder.empty()) {
    set_invalid_target(response);
    return std::nullopt;
  }
  return folder;
}

}  // namespace

Map _get_tree(const Map& request) {
  Map response{{"tree", Value(List{})}};
  auto folder = tree_target(request, response);
  if (!folder) return response;
  auto result = _vemo(remote_user(), "Fileman", "list_files", tree_listing_args(request, *folder));
  if (result->status() == 1) {
    response.set("tree", file_objects(result, FileObjectList::Command::Tree, request,
                                      _convert_file_info_to_elfinder_tree_command_data));
  } else {
    response.set("error",
                 Value(_maketext("The folder tree could not be read: [_1]", {Value(first_error(*result))})));
  }
  return response;
}

Map _get_parents(const Map& request) {
  Map response{{"tree", Value(List{})}};
  auto folder = tree_target(request, response);
  if (!folder) return response;
  std::optional<std::vector<std::string>> chain;
  _tnexec(remote_user(), [&] {
    chain = folders_down_to(*folder);
    return List{};
  });
  if (!chain) {
    set_invalid_target(response);
    return response;
  }
  // The walk up from the target stops at `until`, a folder on the way whose part of the tree the
  // client holds; any other `until` is no stop.
  std::size_t top = 0;
  if (const Value* until = param(request, "until")) {
    std::string stop = _decode_elfinder_hash(*until);
    for (std::size_t i = 0; i < chain->size(); ++i)
      if ((*chain)[i] == stop) top = i;
  }
  std::vector<Map> calls;
  if (top == 0) {
    calls.push_back(tree_listing_args(request, chain->front()));
    calls.back().set("show_parent", Value(1));
  } else {
    calls.push_back(home_entry_args(request, chain->front()));
    calls.push_back(tree_listing_args(request, (*chain)[top]));
  }
  for (std::size_t i = top + 1; i < chain->size(); ++i)
    calls.push_back(tree_listing_args(request, (*chain)[i]));
  // The target first: a target that cannot be listed fails before the folders above it are read.
  std::vector<std::shared_ptr<Result>> results(calls.size());
  for (std::size_t k = calls.size(); k-- > 0;) {
    results[k] = _vemo(remote_user(), "Fileman", "list_files", calls[k]);
    if (results[k]->status() != 1) {
      response.set("error", Value(_maketext("The folder tree could not be read: [_1]",
                                            {Value(first_error(*results[k]))})));
      return response;
    }
  }
  response.set("tree", file_objects(results, FileObjectList::Command::Parents, request,
                                    _convert_file_info_to_elfinder_parents_command_data));
  return response;
}

Map _get_search_results(const Map& request) {
  Map response{{"files", Value(List{})}};
  Map args = listing_args(request, dir_or_target(request), true);
  const Value* q = param(request, "q");
  args.set("api.filter_column", Value("file"));
  args.set("api.filter_term", q ? *q : Value(""));
  args.set("api.filter_type", Value("contains"));
  auto result = _vemo(remote_user(), "Fileman", "list_files", args);
  if (result->status() == 1) {
    response.set("files", file_objects(result, FileObjectList::Command::Search, request,
                                       _convert_file_info_to_elfinder_search_command_data));
  } else {
    response.set("error", Value(_maketext("The search failed: [_1]", {Value(first_error(*result))})));
  }
  return response;
}

Map _get_file_size(const Map& request) {
  Map response{{"size", Value(0)}};
  const Value* target = param(request, "targets[]");
  if (!target) {
    response.set("error", Value(_maketext("No targets were given.")));
    return response;
  }
  std::string path = _decode_elfinder_hash(*target);
  if (path.empty()) {
    response.set("error", Value(_maketext("The target is not valid.")));
    return response;
  }
  std::shared_ptr<Result> result;
  _tnexec(remote_user(), [&] {
    // The volume root is the home folder itself, not an entry of the folder above it (the home
    // is known once the account context is set up).
    auto home = SafeDir::Home::current();
    if ((home.abshomedir && path == *home.abshomedir) || (home.homedir && path == *home.homedir))
      path.clear();
    result = API::execute("Fileman", "get_file_information", Map{{"path", Value(path)}});
    return List{};
  });
  if (result->status() == 1 && result->data().is_map()) {
    const Value* size = result->data().as_map().find("size");
    response.set("size", size ? *size : Value(0));
  } else {
    response.set("error",
                 Value(_maketext("The size could not be read: [_1]", {Value(first_error(*result))})));
  }
  return response;
}

Map _get_dimensions(const Map&) {
  return Map{{"dim", Value(std::string(kDimensions))}};
}

Map execute(const Map& request) {
  _initialize();
  const Value* cmd = param(request, "cmd");
  std::string c = cmd && !cmd->is_undef() ? to_text(*cmd) : "";
  if (c == "open") return _get_files_list(request);
  if (c == "tree") return _get_tree(request);
  if (c == "search") return _get_search_results(request);
  if (c == "size") return _get_file_size(request);
  if (c == "dim") return _get_dimensions(request);
  if (c == "parents") return _get_parents(request);
  return Map{{"error", Value(std::string(kUnknownCommand))}};
}

}  // namespace Tavrin::ElFinder
