// Tavrin::ElFinder: answers one command of the file-manager client's protocol, and turns file
// information records into the client's file objects.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "Tavrin/Value.hpp"

namespace Tavrin::ElFinder {

// The volume identifier in front of every path hash the client sees. Hashes stored by clients
// carry it, so it never changes.
inline constexpr std::string_view DEFAULT_VOLUME_ID = "tavrin_";
// The raw MIME type that folders carry in file information records.
inline constexpr std::string_view kFolderMimeType = "httpd/unix-directory";

struct Settings {
  // Localizes a phrase with its arguments; the locale handle is installed here by localization.
  std::function<std::string(std::string_view phrase, const List& args)> maketext;
};
extern Settings settings;

// The localization of a phrase through settings.maketext (a plain fill-in until one is set).
std::string _maketext(std::string_view phrase, const List& args = {});

// Records of an open command to (the client's file objects, the current folder object). The
// current folder is an empty map when no record is marked isparent.
std::pair<List, Map> _convert_file_info_to_elfinder_open_command_data(const Map& parameters, const List& records);
List _convert_file_info_to_elfinder_search_command_data(const Map& parameters, const List& records);
List _convert_file_info_to_elfinder_tree_command_data(const Map& parameters, const List& records);

}  // namespace Tavrin::ElFinder
