// Tavrin::API::Fileman: the file-manager API the call frame runs for the account: folder
// listings, the information record of one entry, path completion, emptying the trash.
//
// A file information record is a map (it passes through the call frame's filters, sorts and
// pagination by column name, and through JSON): fullpath, path, file, uid, gid, size, mtime,
// humansize, nicemode, mode, ctime, type, absdir, exists, and with options hash, phash, read,
// write, user, group, mimetype, mimename, rawmimetype, rawmimename, isleaf, isparent.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "Tavrin/API/Table.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin {
class Args;
class Result;
}  // namespace Tavrin

namespace Tavrin::API::Fileman {

struct Settings {
  // The account context's cookie and form maps; the account context installs these.
  std::function<std::optional<std::string>(std::string_view name)> cookie;
  std::function<Map()> form;
  // The owner's name for a user id (the password cache); the account context installs it.
  std::function<std::optional<std::string>(uid_t uid)> user_name;
};
extern Settings settings;

// The %API table: the functions callable in demo mode, the feature and role the account needs.
const API::Table& table();

// File-type bits of the mode to their names.
const std::map<unsigned, std::string>& FILE_TYPES();

// The reserved names of the home folder (the same list as Tavrin::Fileman::Reserved).
const std::vector<std::string>& _RESERVED();

// The argument naming the entries to list when limit_to_list is set.
inline constexpr std::string_view kListArgument = "filepath_listing";
// A `dir` of this value lists nothing.
inline constexpr std::string_view kEmptyListingMarker = "//";
// The trash folder below the absolute home folder.
inline constexpr std::string_view kTrashFolder = "/.trash";

Value list_files(Args& args, Result& result);
Value get_file_information(Args& args, Result& result);
Value autocompletedir(Args& args, Result& result);
Value empty_trash(Args& args, Result& result);
// Moves the form's uploads (temporary files of Tavrin::Form) into the folder `dir` (made safe,
// created when missing). Arguments fall back to the account form: dir, files (a map in the
// parsed-form shape), overwrite, permissions (octal "0644" or "644"; default 0644),
// get_disk_info. Data: uploads (one record per upload: file, size, status, reason, warnings),
// succeeded, warned, failed, and diskinfo when asked. 1 when at least one upload was stored.
// Temporary files of refused uploads are deleted; only files of the form reader's temporary
// folder are taken. Never raises.
Value upload_files(Args& args, Result& result);
// The last non-empty piece of the path split at "/" and "\" ("" when there is none).
std::string _get_filename_from_path_os_agnostic(std::string_view path);

struct PackageOptions {
  std::string safe_file;
  std::string safe_dir;
  bool show_hidden = false;
  bool include_hash = false;
  std::string parent_hash;
  bool include_mime = false;
  std::vector<std::string> mime_types, raw_mime_types, types;
  bool check_for_leaf_directories = false;
  bool include_permissions = false;
  bool include_user = false;
  bool include_group = false;
  // The real path (absdir) of the folder absdir_for, when the caller has worked it out.
  std::string absdir_for, absdir;
};
struct Packaged {
  bool skip = false;
  std::optional<Map> record;
  std::string error;
};
// The record of one entry, or a skip, or the record of an unreadable entry with its error.
Packaged _package_file_information(const PackageOptions& options);
// (leaf, folder): a name with a separator is split at its last "/" and its folder made safe again.
std::pair<std::string, std::string> _split_file_path(std::string_view name, std::string_view folder);
// 1 when the folder holds no sub-folder (a link to a folder counts), else 0; 1 when unreadable.
int _does_folder_contain_directories(const std::string& path, bool show_hidden = false);
// Whether a requested name is safe: not "." or "..", no forbidden byte, no "/" unless allowed.
bool _is_safe_file_name(std::string_view name, bool allow_slash = false);
// Whether any filter or sort argument names one of the fields.
bool _has_filter_or_sort_key(const Args& args, const std::vector<std::string>& fields);
// The names of the account form's "filepath-" parameters.
std::vector<std::string> _get_files_from_form();
// (folder, leaf) of a path without its trailing separators.
std::pair<std::string, std::string> _extract_directory_and_leaf_resource(std::string_view path);
int _initialize();
// Creates the trash folder (mode 0700) when nothing is there; 1, or 0 when that failed.
int _initialize_home_directory();
std::optional<std::string> _get_cookie(std::string_view name);

}  // namespace Tavrin::API::Fileman
