// Tavrin::Form: turns one CGI request into the parsed form, the map of request parameters that
// every later layer reads.
//
// parseform reads the body from standard input (or a given handle) under the read time-out
// (Tavrin/Form/ReadTimeout.hpp: when it expires the process ends by SIGALRM), hands a multipart
// body to the part loop (uploads go into temporary files below the home folder, under the quota
// and size limits computed here), merges the query string and a URL-encoded body through the
// legacy query-string parser, and keeps the result as settings.Parsed_Form_hr.
//
// The parsed form is an ordered map (Tavrin::IxHash) of texts:
//   - plain parameters; repeated names as the legacy parser numbers them (N, N-0, N-1 ...), and
//     repeated plain multipart fields as N, N-0, N-1 ...;
//   - for each accepted upload named N (made unique): "file-N" = the temporary file's path and
//     "file-N-key" = the form field that carried it. Upload keys come only from real uploads:
//     "file-" names of the query string, a URL-encoded body or a plain part are dropped;
//   - "_ERRORS_", only when something was refused: a list of localized texts in order.
// Values are read raw by this module; readers of the form choose their own IxHash filter.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Tavrin/Handle.hpp"
#include "Tavrin/IxHash.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Form {

using FormPtr = std::shared_ptr<IxHash>;

struct Settings {
  // Seconds allowed for reading the body, re-armed before each read.
  unsigned read_timeout = 360;
  // Size of the first read and of each multipart read.
  std::size_t read_buffer_size = 65536;
  // The space left assumed when no quota applies (2 TiB).
  std::int64_t MAX_FILE_SIZE = 2199023255552;
  // Uploads are accepted only when true (and the account is not a demo account).
  bool file_uploads_allowed = true;
  // The form of the last parseform call.
  FormPtr Parsed_Form_hr;
};
extern Settings settings;

// In place of a handle, this text also selects standard input.
inline constexpr std::string_view STDIN_MARKER = "&0";

// The key of the refusal texts.
inline constexpr std::string_view ERRORS_KEY = "_ERRORS_";

struct ParseArgs {
  // The body's source: a Tavrin::Handle object; undefined or STDIN_MARKER: standard input.
  Value fh;
  // HTML-escape every key and value of the result.
  bool cleanhtml = false;
  // A Tavrin::Handle object that receives a copy of the raw body as it is read.
  Value formdatafh;
  // When set, receives the raw body text (the second half of the pair).
  std::string* saveformdata = nullptr;
};

// Parses the request (CGI environment, body) into a new form, records it as Parsed_Form_hr and
// returns it. A CONTENT_LENGTH of 0 or 1 reads no body. The connector calls it without arguments.
FormPtr parseform(const ParseArgs& args = {});
// The same for a caller that wants a list: the form as key, value, key, value ...
List parseform_pairs(const ParseArgs& args = {});

// The texts under _ERRORS_ of the form (default: the last parsed form), or an empty list.
List get_errors(const FormPtr& form = nullptr);

// The form as key, value, ... pairs in its order, each key and value HTML-escaped (the texts of
// a list value one by one).
List html_encode_form(const IxHash& form);

// Appends a text to the list under _ERRORS_ (created when missing) and returns it. Raises
// InvalidParameter when there is no form.
std::string _add_form_error(const FormPtr& form, std::string text);

// The upload limits of the server configuration.
struct UploadLimits {
  std::int64_t must_leave_bytes = 0;  // bytes that must stay free
  std::int64_t max_upload_bytes = 0;  // the largest upload
};
UploadLimits _get_max_upload();

// The bytes that uploads may still use: the quota's space left, or MAX_FILE_SIZE without a quota.
std::int64_t _calc_space_left();

// --- uploads -------------------------------------------------------------------------------
// A new temporary file for an upload below home (default: _gethomedir()): the folder
// TEMP_FOLDER (open_temp_folder) gets the file, created relative to it, exclusively, with mode
// 0600, under an unguessable name. A root process acting for an account creates both with the
// account's ids. Returns (path, open handle). Raises IO::DirectoryCreateError when the folder is
// refused, IO::TempFileCreateError.
inline constexpr std::string_view TEMP_FOLDER = "/tmp";
inline constexpr std::string_view TEMP_PREFIX = "/tmp/Tavrin.uploaded.";
inline constexpr std::string_view TEMP_SUFFIX = ".upload";
std::pair<std::string, Handle> gettmpfile(std::string_view home = {});
// The folder TEMP_FOLDER of home opened: created 0700 when missing, refused when it is a link,
// not a folder or not the effective user's. Raises IO::DirectoryCreateError with the errno.
Handle open_temp_folder(std::string_view home = {});

// An upload's temporary file, opened from the temporary folder of the account's home.
struct UploadTemp {
  Handle folder;  // the temporary folder
  std::string leaf;
  Handle file;  // the file, open for reading (without blocking)
  struct stat st {};

  // Whether the name still holds this very file.
  bool still_named() const;
  // Removes the name when it still holds this very file.
  bool remove() const;
};
// The temporary file at `path` when it is one: the path names a temporary file (prefix, suffix)
// of the temporary folder of the account's home, and what is there is a regular file of the
// effective user, reached without a link. Nothing otherwise.
std::optional<UploadTemp> open_upload_temp(std::string_view path);
// Removes a temporary file that this process created at `path`, when it is still there.
bool remove_upload_temp(std::string_view path);

// Removes every temporary upload file that this process created and that is still where it was
// put (no function consumed it); returns how many were removed. The connector calls it when the
// request ends.
std::size_t remove_unconsumed_uploads();
// The same from a signal handler (the read time-out's): only async-signal-safe calls, and the
// list of files is left as it is.
void _remove_unconsumed_uploads_on_signal() noexcept;

// The upload name made unique in the form: name, then base-2.ext, base-3.ext ... (the extension
// is what follows the last "."), the first for which neither "file-" + name nor "file-" + name +
// "-key" is a key.
std::string _get_available_name_for_file(std::string_view name, const IxHash& form);
// A plain field name made unique: cut at its first double quote, then name, name-0, name-1 ...
std::string _get_available_name_for_value(std::string_view name, const IxHash& form);

// The keys of get_uploaded_files_ar's maps.
inline constexpr std::string_view UPLOAD_NAME_KEY = "filename";
inline constexpr std::string_view UPLOAD_FIELD_KEY = "formname";
inline constexpr std::string_view UPLOAD_PATH_KEY = "tempfile";

// The form defaults to the last parsed form in each of these.
// 1 when the form holds an upload (a "file-N-key" whose "file-N" exists), else 0.
int has_uploaded_files(const FormPtr& form = nullptr);
// One map per upload in the form's order: upload name, field name, temporary path.
List get_uploaded_files_ar(const FormPtr& form = nullptr);
// (upload name, temporary path) of the first upload carried by the field, or nothing.
std::optional<std::pair<std::string, std::string>> get_upload_name_and_path(
    std::optional<std::string_view> field, const FormPtr& form = nullptr);
std::optional<std::string> get_uploaded_file_temp_path(std::optional<std::string_view> field,
                                                       const FormPtr& form = nullptr);
// The field's temporary file opened for reading, or null (no field, no upload, open failed).
HandlePtr open_uploaded_file(std::optional<std::string_view> field, const FormPtr& form = nullptr);
// N for a key "file-N-key" when "file-N" exists, else nothing.
std::optional<std::string> _get_file_name(const IxHash& form, std::string_view key);

// --- small helpers ---------------------------------------------------------------------------
// The account's home folder, else the default, else the password cache's home of the effective
// user, else its password entry's home, else "".
std::string _gethomedir(std::string_view fallback = {});
// The account's user name, else the password cache's, else the effective user's password entry.
std::string _get_username();
// One info line naming the user.
void _log_info_with_user(std::string_view text);
// The module's logger, created on first use.
LoggerPtr _logger();
// Loads a module on demand; raises ModuleLoadError naming it and the load error on failure.
void _load_module_light(std::string_view name);
// Random text (Tavrin::Rand::Get::getranddata).
std::string getranddata(const Value& length = Value(), const Value& alphabet = Value());

}  // namespace Tavrin::Form
