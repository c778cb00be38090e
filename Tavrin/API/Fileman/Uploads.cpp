// The upload side of Tavrin::API::Fileman: moving the form reader's temporary files into a
// folder of the account.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "Tavrin/API/Caught.hpp"
#include "Tavrin/API/Fileman.hpp"
#include "Tavrin/Args.hpp"
#include "Tavrin/ClamScan.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Form.hpp"
#include "Tavrin/IxHash.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Quota.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/SafeDir/AsAccount.hpp"
#include "Tavrin/SafeDir/Beneath.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/StringFunc/Case.hpp"

namespace Tavrin::API::Fileman {
namespace {

constexpr mode_t kDefaultPermissions = 0644;
constexpr std::string_view kUploadPrefix = "file-";
constexpr std::string_view kFieldSuffix = "-key";

Map account_form() {
  return settings.form ? settings.form() : Map{};
}

Value form_value(const Map& form, std::string_view key) {
  const Value* v = form.find(key);
  return v ? *v : Value();
}

// The argument, else the account form's value.
Value arg_or_form(const Args& args, const Map& form, std::string_view name) {
  Value v = args.get(name);
  return v.is_undef() ? form_value(form, name) : v;
}

long long integer_of(const Value& v) {
  return v.is_undef() ? 0 : static_cast<long long>(to_number(v));
}

// Three octal digits, optionally after one leading 0.
bool valid_permissions(std::string_view text) {
  if (text.size() == 4) {
    if (text.front() != '0') return false;
    text.remove_prefix(1);
  }
  return text.size() == 3 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '7'; });
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The upload names of the map in byte order: "file-N" keys, without the "file-N-key" field
// keys that accompany them.
std::vector<std::pair<std::string, std::string>> upload_entries(const Map& files) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, value] : files) {
    if (key.empty() || key.compare(0, kUploadPrefix.size(), kUploadPrefix) != 0) continue;
    std::string name = key.substr(kUploadPrefix.size());
    // A field key names its upload: "file-N-key" goes with "file-N". Without that upload the key
    // is itself an upload whose name ends in "-key".
    if (name.size() > kFieldSuffix.size() &&
        name.compare(name.size() - kFieldSuffix.size(), kFieldSuffix.size(), kFieldSuffix) == 0 &&
        files.contains(std::string(kUploadPrefix) + name.substr(0, name.size() - kFieldSuffix.size())))
      continue;
    if (name.empty()) continue;
    std::string temp = to_text(value);
    temp.erase(std::remove(temp.begin(), temp.end(), '\n'), temp.end());
    out.emplace_back(std::move(name), std::move(temp));
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool scanner_refuses(const std::optional<std::string>& verdict) {
  if (!verdict || verdict->empty() || *verdict == ClamScan::CLEAN_VERDICT) return false;
  std::string lower = StringFunc::Case::ToLower(*verdict);
  return lower.find("access file") == std::string::npos && lower.find("no such") == std::string::npos;
}

std::string octal5(mode_t mode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05o", static_cast<unsigned>(mode));
  return buf;
}

struct Upload {
  std::string name, temp, file, target;
  bool stored = false;
  Value size;
  std::string error;
  List warnings;
  // The temporary file, once recognised as one.
  std::optional<Form::UploadTemp> opened;
};

std::string move_failed(const Upload& u, int err) {
  return localize("The system could not move “[_1]” to “[_2]”: [_3]",
                  {Value(u.temp), Value(u.target), Value(std::strerror(err))});
}

// Moves the temporary file into the folder: the name it had in the temporary folder goes to
// `file` in `dir`, both relative to descriptors; without `overwrite` an entry of that name is
// never replaced. 0 or the errno.
int move_into(const Form::UploadTemp& temp, int dir, const std::string& file, bool overwrite) {
  unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
  if (::renameat2(temp.folder.fd(), temp.leaf.c_str(), dir, file.c_str(), flags) == 0) return 0;
  if (errno != EINVAL || flags == 0) return errno;
  // A file system without RENAME_NOREPLACE: the entry was checked for just before.
  return ::renameat(temp.folder.fd(), temp.leaf.c_str(), dir, file.c_str()) == 0 ? 0 : errno;
}

// The checks and the move of one upload into the folder open as `dir`. The temporary file is
// known by its descriptor from the first check on: the owner and the mode are set on it, so
// that nothing a name leads to later is changed.
void store(Upload& u, int dir, bool overwrite, mode_t permissions, bool& replaced) {
  if (u.file.empty() || !_is_safe_file_name(u.file)) {
    u.error = localize("The file name “[_1]” is not valid.", {Value(u.file)});
    return;
  }
  {
    SafeDir::AsAccount::Guard as_account;
    if (!exists(u.temp)) {
      u.error = localize("The uploaded file “[_1]” was not found.", {Value(u.name)});
      return;
    }
    u.opened = Form::open_upload_temp(u.temp);
  }
  if (!u.opened) {
    u.error = localize("The upload “[_1]” does not name an uploaded file.", {Value(u.name)});
    return;
  }
  std::optional<std::string> verdict = ClamScan::ClamScan_scan(u.temp);
  if (scanner_refuses(verdict)) {
    Debug::log_info("The virus scanner refused the upload in “" + u.temp + "” of the user “" +
                    Form::_get_username() + "” (file “" + u.file + "”): " + *verdict);
    u.error = localize("The virus scanner refused the file “[_1]”: [_2]", {Value(u.name), Value(*verdict)});
    return;
  }
  SafeDir::AsAccount::Guard as_account;
  struct stat st;
  replaced = ::fstatat(dir, u.file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (replaced && !overwrite) {
    u.error = localize("The file “[_1]” already exists.", {Value(u.name)});
    return;
  }
  if (!u.opened->still_named()) {
    u.error = move_failed(u, ENOENT);
    return;
  }
  if (int err = move_into(*u.opened, dir, u.file, overwrite)) {
    u.error =
        err == EEXIST ? localize("The file “[_1]” already exists.", {Value(u.name)}) : move_failed(u, err);
    return;
  }
  const int fd = u.opened->file.fd();
  if (::fstat(fd, &st) != 0) {
    u.error = move_failed(u, errno);
    return;
  }
  u.size = Value(static_cast<long long>(st.st_size));
  // The account's ids: a root caller acting for the account leaves the file to the account.
  const SafeDir::AsAccount::Ids ids = SafeDir::AsAccount::current();
  if (::fchown(fd, ids.uid, ids.gid) != 0) {
    std::string why = std::strerror(errno);
    u.warnings.emplace_back(localize("The system could not change the owner of “[_1]” to [_2]:[_3]: [_4]",
                                     {Value(u.target), Value(ids.uid), Value(ids.gid), Value(why)}));
    Debug::log_info("Could not change the owner of “" + u.target + "” to " + std::to_string(ids.uid) + ":" +
                    std::to_string(ids.gid) + ": " + why);
  }
  if (::fchmod(fd, permissions) != 0) {
    std::string why = std::strerror(errno);
    u.warnings.emplace_back(localize("The system could not set the permissions of “[_1]” to [_2]: [_3]",
                                     {Value(u.target), Value(octal5(permissions)), Value(why)}));
    Debug::log_info("Could not set the permissions of “" + u.target + "” to " + octal5(permissions) + ": " +
                    why);
  }
  u.stored = true;
}

// Removes the temporary file of an upload that was not stored (or that is still in the
// temporary folder); only a file recognised as one is touched, by its descriptor.
void remove_temp(Upload& u) {
  if (u.temp.empty()) return;
  SafeDir::AsAccount::Guard as_account;
  if (!u.opened && exists(u.temp)) u.opened = Form::open_upload_temp(u.temp);
  if (!u.opened || !u.opened->still_named()) return;
  if (!u.opened->remove()) {
    std::string why = std::strerror(errno);
    u.warnings.emplace_back(
        localize("The system could not remove the temporary file “[_1]”: [_2]", {Value(u.temp), Value(why)}));
    Debug::log_info("Could not remove the temporary upload file “" + u.temp + "”: " + why);
  }
}

}  // namespace

std::string _get_filename_from_path_os_agnostic(std::string_view path) {
  std::string last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    std::string_view piece =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) last = piece;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return last;
}

Value upload_files(Args& args, Result& result) {
  const Map form = account_form();
  Value dir_arg = arg_or_form(args, form, "dir");
  Value files_arg = args.get("files");
  const Map files = files_arg.is_map() ? files_arg.as_map() : form;
  Value overwrite_arg = args.get("overwrite");
  const bool overwrite =
      overwrite_arg.is_undef() ? integer_of(form_value(form, "overwrite")) != 0 : truthy(overwrite_arg);
  Value permissions_arg = arg_or_form(args, form, "permissions");
  Value disk_arg = args.get("get_disk_info");
  const bool get_disk_info =
      disk_arg.is_undef() ? integer_of(form_value(form, "get_disk_info")) != 0 : truthy(disk_arg);

  _initialize();
  Local modify(IxHash::settings.Modify, std::string("none"));

  mode_t permissions = kDefaultPermissions;
  if (!permissions_arg.is_undef() && !to_text(permissions_arg).empty()) {
    std::string text = to_text(permissions_arg);
    if (!valid_permissions(text)) {
      result.error("The permissions “[_1]” are not valid: give three octal digits, such as 0644.",
                   {Value(text)});
      return Value(0);
    }
    permissions = static_cast<mode_t>(std::stoul(text, nullptr, 8));
  }

  const std::string folder = SafeDir::safedir(std::string_view(truthy(dir_arg) ? to_text(dir_arg) : ""));
  Handle dir;
  {
    // Missing folders are made beneath the home, one component after the other.
    SafeDir::AsAccount::Guard as_account;
    dir = SafeDir::Beneath::make_folder_no_exceptions(folder, SafeDir::MK::settings.DEFAULT_PERMISSIONS);
  }
  if (!dir.is_open() && !exists(folder)) {
    result.error("The system could not create the folder “[_1]”.", {Value(folder)});
    return Value(0);
  }
  if (!dir.is_open() || ::fchdir(dir.fd()) != 0) {
    result.error("The system could not change to the folder “[_1]”.", {Value(folder)});
    return Value(0);
  }

  List records;
  long long succeeded = 0, warned = 0, failed = 0;
  const auto entries = upload_entries(files);
  for (const auto& [name, temp] : entries) {
    Upload u;
    u.name = name;
    u.temp = temp;
    u.file = _get_filename_from_path_os_agnostic(name);
    u.target = folder + "/" + u.file;
    bool replaced = false;
    store(u, dir.fd(), overwrite, permissions, replaced);
    if (!u.stored)
      ++failed;
    else
      ++succeeded;

    remove_temp(u);
    std::string reason = !u.error.empty() ? u.error
                         : replaced       ? localize("The file “[_1]” was replaced.", {Value(u.file)})
                                          : localize("The file “[_1]” was uploaded.", {Value(u.file)});
    if (!u.warnings.empty()) ++warned;
    Map record;
    record.set("file", Value(u.file));
    record.set("size", u.size);
    record.set("status", Value(u.stored ? 1 : 0));
    record.set("reason", Value(reason));
    record.set("warnings", Value(std::move(u.warnings)));
    records.emplace_back(std::move(record));
  }

  Quota::reset_cache();
  Map data;
  data.set("uploads", Value(std::move(records)));
  data.set("succeeded", Value(succeeded));
  data.set("warned", Value(warned));
  data.set("failed", Value(failed));
  if (get_disk_info) {
    try {
      MapPtr disk = Quota::getdiskinfo();
      data.set("diskinfo", disk ? Value(disk) : Value());
    } catch (...) {
      data.set("diskinfo", Value());
      result.raw_error(Value(caught_error_text(caught_error_value(std::current_exception()))));
    }
  }
  result.data(Value(std::move(data)));

  if (entries.empty()) {
    result.error("No files were uploaded.");
    return Value(0);
  }
  if (succeeded == 0) {
    result.error("None of the files could be uploaded.");
    return Value(0);
  }
  return Value(1);
}

}  // namespace Tavrin::API::Fileman
