// Tavrin::ElFinder: answers one command of the file-manager client's protocol, and turns file
// information records into the client's file objects.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Tavrin/Value.hpp"

namespace Tavrin {
class Result;
}

namespace Tavrin::ElFinder {

// The volume identifier in front of every path hash the client sees. Hashes stored by clients
// carry it, so it never changes.
inline constexpr std::string_view DEFAULT_VOLUME_ID = "tavrin_";
// The raw MIME type that folders carry in file information records.
inline constexpr std::string_view kFolderMimeType = "httpd/unix-directory";

struct Settings {
  // Localizes a phrase with its arguments (default: the locale handle's maketext).
  std::function<std::string(std::string_view phrase, const List& args)> maketext;
  // Initialises the account context for a user, once per process (default: Tavrin::inittn).
  std::function<void(const std::string& user)> inittn;
};
extern Settings settings;

// The localization of a phrase through settings.maketext (a plain fill-in until one is set).
std::string _maketext(std::string_view phrase, const List& args = {});

// The answer to one client request (the parsed form): the response members. Never raises for
// a bad request: every failure is the response's `error`.
Map execute(const Map& request);
int _initialize();
Map _get_files_list(const Map& request);
Map _get_tree(const Map& request);
Map _get_search_results(const Map& request);
Map _get_file_size(const Map& request);
Map _get_dimensions(const Map& request);
// The folder tree from the home down to the `target` folder, for a client that opens a folder
// below the home without holding the tree above it: the home's own entry (the volume's root),
// then the sub-folders of each folder from the home (or from the `until` folder, whose part the
// client holds) down to the target. The target is checked as a tree's and must moreover be a
// folder the tree shows: its own safe path, with no hidden folder on the way unless hidden
// entries are shown.
Map _get_parents(const Map& request);
Map _get_open_command_options(const Map& request);
// The path a client key stands for: the volume identifier removed, then decoded; "" for an
// empty key or when the codec is unavailable.
std::string _decode_elfinder_hash(const Value& key);
// Runs Module::function through the call frame as the account `user` (REMOTE_USER).
std::shared_ptr<Result> _vemo(const std::string& user, std::string_view module, std::string_view function,
                              const Map& args);
// Calls the action for the user, initialising the account context first (once per process).
List _tnexec(const std::string& user, const std::function<List()>& action);
// Whether the account context was initialised in this process.
bool _account_initialised();

inline constexpr std::string_view kUnknownCommand = "errUnknownCmd";
inline constexpr std::string_view kApiVersion = "2.1";
inline constexpr std::string_view kDimensions = "unavailable";

// Records of an open command to (the client's file objects, the current folder object). The
// current folder is an empty map when no record is marked isparent. In open and search answers
// the home folder's own entry is the volume's root (locked, with the volume identifier and no
// parent hash); no other entry is.
std::pair<List, Map> _convert_file_info_to_elfinder_open_command_data(const Map& parameters,
                                                                      const List& records);
List _convert_file_info_to_elfinder_search_command_data(const Map& parameters, const List& records);
List _convert_file_info_to_elfinder_tree_command_data(const Map& parameters, const List& records);
// The tree's objects, except that the home folder's own entry is the volume's root as in open.
List _convert_file_info_to_elfinder_parents_command_data(const Map& parameters, const List& records);

}  // namespace Tavrin::ElFinder
