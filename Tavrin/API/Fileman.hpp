// Tavrin::API::Fileman: the file-manager API the call frame runs for the account: folder
// listings, the information record of one entry, path completion, emptying the trash.
//
// A file information record is read into a FileRecord, one per entry, and goes to its callers
// in one of two forms: the Map form (it passes through the call frame's filters, sorts and
// pagination by column name, and through JSON): fullpath, path, file, uid, gid, size, mtime,
// humansize, nicemode, mode, ctime, type, absdir, exists, and with options hash, phash, read,
// write, user, group, mimetype, mimename, rawmimetype, rawmimename, isleaf, isparent; or, for a
// caller that asks with kPlainRecords, the records themselves (a Records object in the result's
// data, whose JSON form is the list of maps).
//
// A folder is resolved once: the safe-path layer checks the requested path, then the folder is
// opened beneath the home folder's descriptor (links refused) and every later step (reading the
// names, each entry's status, the leaf test of sub-folders) acts on that descriptor, so a link
// swapped in after the check leads nowhere.
#pragma once

#include <sys/stat.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "Tavrin/API/Table.hpp"
#include "Tavrin/Fileman/Mime.hpp"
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
  // Runs between the check of a requested folder (its safe path) and its opening; tests swap a
  // component for a link there.
  std::function<void(const std::string& checked_folder)> between_check_and_use;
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

// An argument of list_files and get_file_information: with a true value the data is a Records
// object (list_files: unless the call asks for transforms other than filters on the entry's
// name, which it then applies itself).
inline constexpr std::string_view kPlainRecords = "plain_records";

// The folder that entries of a listing share.
struct FolderInfo {
  std::string path;    // as the safe-path layer gave it
  std::string absdir;  // its real path
  std::string phash;   // the hash of the folder, with include_hash
};

// The status fields a record keeps.
struct Status {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  off_t size = 0;
  time_t mtime = 0, ctime = 0;
};

// One file information record. Fields that options leave out are not read; the path hash is
// worked out when it is written.
struct FileRecord {
  const FolderInfo* folder = nullptr;
  std::string file;  // the entry's name; "" for the home folder's own entry
  Status st;
  std::string_view type;  // FILE_TYPES name ("" for a type without one)
  bool exists = false;
  bool has_hash = false, has_permissions = false, has_user = false, has_group = false, has_mime = false;
  bool isparent = false;
  std::int8_t isleaf = -1;  // -1: not asked
  // Owner and group names, from the listing's memo (null: not asked).
  const std::optional<std::string>* user = nullptr;
  const std::optional<std::string>* group = nullptr;
  const ::Tavrin::Fileman::Mime::MimeType* mime = nullptr;  // owned by the listing's MIME memo

  std::string fullpath() const;
  // Appends the path hash of the entry (hash) to out.
  void append_hash(std::string& out) const;
  // The Map form (keys in the order of the header's list).
  Map to_map() const;
};

// The records of one call with what they point into.
class Records : public Object {
 public:
  std::deque<FolderInfo> folders;
  std::unique_ptr<::Tavrin::Fileman::Mime::Cache> mime;
  std::map<uid_t, std::optional<std::string>> user_names;
  std::map<gid_t, std::optional<std::string>> group_names;
  std::vector<FileRecord> records;

  std::string class_name() const override { return "Tavrin::API::Fileman::Records"; }
  // The list of the records' Map forms (one map for get_file_information).
  Value to_json_value() const override;
  bool single = false;  // get_file_information: one record, not a list
};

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
};
struct Packaged {
  // The Map form of the packaged record.
  bool skip = false;
  std::optional<Map> record;
  std::string error;
};
// The record of one entry, or a skip, or the record of an unreadable entry with its error. The
// folder safe_dir is opened beneath the home folder and the entry read relative to it.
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
